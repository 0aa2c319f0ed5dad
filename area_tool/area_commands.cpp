#include "area_tool/area_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "area_tool/area_reading.h"
#include "msgbase/area_factory.h"
#include "util/cp437.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::area_tool {

namespace {

using msgbase::AreaFormat;
using msgbase::MessageArea;

constexpr int kDone = 0;
constexpr int kNothing = 1;
constexpr int kUnreadable = 2;

// "C:\MSG\JAM.JHR: message 12: its text lies past the end of the text file".
std::string ProblemLine(const msgbase::AreaProblem& problem) {
  std::string line = util::VisibleDosText(problem.file);
  if (problem.number != 0) {
    line += (line.empty() ? "" : ": ") + std::string("message ") + util::IntToText(problem.number);
  }
  return line + (line.empty() ? "" : ": ") + util::VisibleDosText(problem.text);
}

// Makes each directory above the file of the DOS path that is not there,
// from the top. Failures are left to the creation that follows, which
// names its file.
void MakeDirectoriesOf(platform::Env& env, const std::string& file) {
  for (size_t at = file.find('\\', 3); at != std::string::npos; at = file.find('\\', at + 1)) {
    env.MakeDirectory(file.substr(0, at));
  }
}

class AreaCommand {
 public:
  AreaCommand(platform::Env& env, const AreaCommandLine& line, std::ostream& out,
              std::ostream& err)
      : env_(env), line_(line), out_(out), err_(err),
        format_(msgbase::FormatOfSpec(line.spec)) {}

  int Run() {
    if (format_ == AreaFormat::kImproper) {
      return Fail(kUnreadable, line_.spec + " names no format (its first letter must be S, H, "
                                            "F, E or J)");
    }
    area_ = msgbase::NewMessageArea(env_, format_);
    area_->SetAreaPath(msgbase::LocationOfSpec(line_.spec));
    if (line_.verb == AreaVerb::kCreate) return Create();
    // Opening a missing base of some formats would make it: a reader says
    // it is not there instead.
    if (!area_->AreaExists()) return Fail(kUnreadable, line_.spec + ": no such base");
    if (line_.verb == AreaVerb::kCheck) return Check();
    if (line_.verb == AreaVerb::kRepair) return Repair();
    if (const uint16_t code = area_->OpenArea(); code != 0) return Failed("open", code);
    const int result = line_.verb == AreaVerb::kList ? List() : Show();
    area_->CloseArea();
    return result;
  }

 private:
  int Fail(int exitCode, const std::string& text) {
    err_ << "quorvane-area: " << text << "\n";
    return exitCode;
  }

  // "cannot open SPEC: error 5 on C:\MSG\X.JHR (/srv/c/msg/x.jhr): ...".
  int Failed(const char* what, uint16_t code) {
    const msgbase::FileFailure file = area_->LastFileFailure();
    std::string text =
        std::string("cannot ") + what + " " + line_.spec + ": error " + util::IntToText(code);
    if (!file.name.empty()) {
      text += " on " + file.name +
              platform::WhereAndWhy(env_, file.name, static_cast<platform::DosError>(file.code));
    }
    return Fail(kUnreadable, text);
  }

  int Create() {
    if (area_->AreaExists()) {
      return Fail(kNothing, line_.spec + " is there already; left as it is");
    }
    // The directories a base lives in are made as its files find them
    // missing: which they are is the format's (Ezycom keeps an area's files
    // in a directory of their own below the shared ones).
    uint16_t code = area_->CreateArea(0, 0);
    for (std::string made; code == platform::kPathNotFound;) {
      const std::string missing = area_->LastFileFailure().name;
      if (missing == made) break;  // making its directories did not help
      MakeDirectoriesOf(env_, missing);
      made = missing;
      code = area_->CreateArea(0, 0);
    }
    if (code != 0) return Failed("create", code);
    out_ << "created " << line_.spec << "\n";
    return kDone;
  }

  // The walk opens the base itself, for reading only.
  int Check() {
    std::vector<msgbase::AreaProblem> problems;
    int32_t messages = 0;
    if (const uint16_t code = area_->CheckArea(&problems, &messages); code != 0) {
      return Failed("check", code);
    }
    if (line_.json) {
      util::JsonWriter json;
      json.BeginObject().Key("area").String(line_.spec).Key("messages").Number(messages);
      json.Key("clean").Bool(problems.empty()).Key("problems").BeginArray();
      for (const msgbase::AreaProblem& problem : problems) {
        json.BeginObject().Key("number").Number(problem.number);
        json.Key("file").String(util::DosTextToUtf8(problem.file));
        json.Key("text").String(util::DosTextToUtf8(problem.text)).EndObject();
      }
      out_ << json.EndArray().EndObject().Text();
    } else {
      for (const msgbase::AreaProblem& problem : problems) out_ << ProblemLine(problem) << "\n";
      out_ << line_.spec << ": " << messages << (messages == 1 ? " message, " : " messages, ")
           << (problems.empty() ? "clean" : util::IntToText(static_cast<int32_t>(problems.size())) +
                                                (problems.size() == 1 ? " problem" : " problems"))
           << "\n";
    }
    return problems.empty() ? kDone : kNothing;
  }

  // The repair takes the write lock itself; each step is told as done.
  int Repair() {
    std::vector<msgbase::AreaProblem> steps;
    const uint16_t code = area_->RepairArea(line_.dryRun, &steps);
    for (const msgbase::AreaProblem& step : steps) out_ << ProblemLine(step) << "\n";
    if (code == msgbase::kRepairUnsure) {
      return Fail(kNothing, line_.spec + ": the repair cannot be sure of it; nothing changed");
    }
    if (code != 0) return Failed("repair", code);
    const char* done = line_.dryRun ? " would be mended" : " mended";
    out_ << line_.spec << ": "
         << (steps.empty() ? std::string("nothing to mend")
                           : util::IntToText(static_cast<int32_t>(steps.size())) +
                                 (steps.size() == 1 ? " thing" : " things") + done)
         << "\n";
    return line_.dryRun ? kDone : Remaining();
  }

  // What a repair leaves (damage no repair mends for certain) is said
  // after it, so that "nothing to mend" never stands for a sound base.
  int Remaining() {
    std::vector<msgbase::AreaProblem> problems;
    int32_t messages = 0;
    if (area_->CheckArea(&problems, &messages) != 0 || problems.empty()) return kDone;
    const int32_t count = static_cast<int32_t>(problems.size());
    return Fail(kNothing, line_.spec + ": " + util::IntToText(count) +
                              (count == 1 ? " problem is" : " problems are") +
                              " left unmended (quorvane-area check lists them)");
  }

  int List() {
    util::JsonWriter json;
    if (line_.json) json.BeginObject().Key("area").String(line_.spec).Key("messages").BeginArray();
    const auto listed = [&](const MessageSummary& message) {
      if (line_.json) {
        WriteSummary(json.BeginObject(), message);
        json.EndObject();
      } else {
        out_ << ListLine(message) << "\n";
      }
    };
    ForEachMessage(*area_, line_.last, line_.since.value_or(0), listed);
    if (line_.json) out_ << json.EndArray().EndObject().Text();
    return kDone;
  }

  int Show() {
    const int32_t number = line_.number != 0 ? line_.number : area_->GetHighestNumber();
    area_->SeekFirst(number);
    if (number <= 0 || !area_->SeekFound()) return Fail(kNothing, NoSuchMessage());
    area_->ReadHeader();
    if (area_->GetMsgNumber() != number) return Fail(kNothing, NoSuchMessage());
    const MessageSummary message = SummaryOf(*area_);
    const std::string text = TextOf(*area_);
    if (line_.raw) {
      out_ << text;
    } else if (line_.json) {
      util::JsonWriter json;
      WriteSummary(json.BeginObject(), message);
      WriteText(json, text, !line_.noKludges);
      out_ << json.EndObject().Text();
    } else {
      out_ << ShownMessage(message, text, !line_.noKludges);
    }
    return kDone;
  }

  std::string NoSuchMessage() const {
    if (line_.number == 0) return line_.spec + " holds no message";
    return line_.spec + " holds no message " + util::IntToText(line_.number);
  }

  platform::Env& env_;
  const AreaCommandLine& line_;
  std::ostream& out_;
  std::ostream& err_;
  const AreaFormat format_;
  std::unique_ptr<MessageArea> area_;
};

}  // namespace

int RunAreaCommand(platform::Env& env, const AreaCommandLine& line, std::ostream& out,
                   std::ostream& err) {
  return AreaCommand(env, line, out, err).Run();
}

}  // namespace qv::area_tool
