/*
 * Carries out one command of the command line against one configuration file and turns the outcome
 * into an exit code. Showing and checking only read the file. Setting and importing build a
 * complete record in memory first and hand it to a common save step, which checks the values and
 * then replaces the file, so a refusal on the way leaves the file untouched. Results go to the
 * output stream, while refusals, warnings and file errors go to the error stream.
 */
#include "config_editor/config_commands.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config_check.h"
#include "config/config_text.h"
#include "config_editor/config_editor.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::config_editor {

namespace {

using config::ConfigRecord;
using config::Finding;

constexpr const char* kPrefix = "quorvane-config: ";
constexpr const char* kDefaultFile = "QUORVANE.CFG";

class Command {
 public:
  // The command line and the streams are held by reference and must outlive the object; only the
  // file name, with the default filled in, is a copy.
  Command(platform::Env& env, const EditorCommandLine& line, std::istream& input,
          std::ostream& out, std::ostream& errors)
      : env_(env), line_(line), input_(input), out_(out), errors_(errors),
        file_(line.configFile.empty() ? kDefaultFile : line.configFile) {}

  int Run() {
    switch (line_.command) {
      case EditorCommand::kShow: return Show();
      case EditorCommand::kCheck: return Check();
      case EditorCommand::kSet: return Set();
      case EditorCommand::kImport: return Import();
      default: return kCommandDone;
    }
  }

 private:
  // Hands the code back so that a caller can say the error and return in one statement.
  int Failed(const std::string& text, int code) {
    errors_ << kPrefix << text << '\n';
    return code;
  }

  // The record of the file, or nothing with the line said: a file that is
  // not there (unless `absentIsEmpty`), is no configuration or cannot be
  // read.
  std::optional<ConfigRecord> Read(bool absentIsEmpty) {
    if (!util::FileExists(env_, file_)) {
      if (absentIsEmpty) return ConfigRecord{};
      Failed("configuration file " + file_ + " not found" +
                 platform::WhereAndWhy(env_, file_, platform::kFileNotFound),
             kCommandFileFailed);
      return std::nullopt;
    }
    // This must come before the load: LoadConfig reads only the first record, so a file longer
    // than one record would otherwise load without complaint.
    if (const std::string problem = config::ConfigFileProblem(env_, file_); !problem.empty()) {
      Failed(problem, kCommandFileFailed);
      return std::nullopt;
    }
    // LoadConfig ends in a RunEnd when the file cannot be opened or read whole. Caught here, it
    // becomes a message and a normal return, with its exit code taken as the DOS error to name.
    try {
      return config::LoadConfig(env_, file_).value_or(ConfigRecord{});
    } catch (const platform::RunEnd& end) {
      const auto code = static_cast<platform::DosError>(end.exitCode);
      Failed("cannot read " + file_ + platform::WhereAndWhy(env_, file_, code),
             kCommandFileFailed);
      return std::nullopt;
    }
  }

  int Show() {
    const std::optional<ConfigRecord> record = Read(false);
    if (!record) return kCommandFileFailed;
    out_ << (line_.json ? config::ConfigJson(*record) : config::ConfigText(*record));
    return kCommandDone;
  }

  // A file that is no configuration is the one finding; a file that is not
  // there or cannot be read is no check at all.
  int Check() {
    std::vector<Finding> findings;
    // An empty problem does not prove the file readable, since a missing file gives one too. Read
    // then says what is wrong, and the command ends with 2 and no findings printed.
    if (const std::string problem = config::ConfigFileProblem(env_, file_); !problem.empty()) {
      findings.push_back({config::Severity::kError, "", problem});
    } else {
      const std::optional<ConfigRecord> record = Read(false);
      if (!record) return kCommandFileFailed;
      findings = config::CheckValues(*record);
      const std::vector<Finding> places = config::CheckPlaces(env_, *record, file_);
      findings.insert(findings.end(), places.begin(), places.end());
    }
    PrintFindings(findings);
    // Warnings alone still give 0; one error is enough for 1.
    return config::HasErrors(findings) ? kCommandRefused : kCommandDone;
  }

  void PrintFindings(const std::vector<Finding>& findings) {
    const auto errors = std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
      return f.severity == config::Severity::kError;
    });
    if (line_.json) {
      util::JsonWriter json;
      json.BeginObject().Key("file").String(file_).Key("findings").BeginArray();
      for (const Finding& f : findings) {
        json.BeginObject().Key("severity").String(
            f.severity == config::Severity::kError ? "error" : "warning");
        json.Key("key").String(f.key).Key("text").String(f.text).EndObject();
      }
      json.EndArray().Key("errors").Number(errors);
      // Every finding that is not an error counts as a warning: 3 findings with 1 error give 2
      // warnings.
      json.Key("warnings").Number(static_cast<int64_t>(findings.size()) - errors);
      out_ << json.EndObject().Text();
      return;
    }
    for (const Finding& f : findings) out_ << config::FindingLine(f) << '\n';
    out_ << file_ << ": " << util::Counted(static_cast<uint64_t>(errors), "error") << ", "
         << util::Counted(findings.size() - static_cast<size_t>(errors), "warning") << '\n';
  }

  int Set() {
    // A missing file counts as an empty record, so setting a key can create the file. A file that
    // is there but is no configuration is still refused.
    std::optional<ConfigRecord> record = Read(true);
    if (!record) return kCommandFileFailed;
    std::set<std::string> keys;
    for (const std::string& assignment : line_.assignments) {
      std::string key, why;
      // Assignments build on one another in memory, so a key given twice keeps its last value. The
      // first refusal returns before Save, which drops the earlier assignments as well.
      if (!config::SetFromText(&*record, assignment, &key, &why)) {
        return Failed("refused: " + why + "; " + file_ + " is left as it was", kCommandRefused);
      }
      keys.insert(key);
    }
    // A report posted or not decides whether the area must name a format.
    if (keys.count("send-report") != 0) keys.insert("area");
    return Save(*record, keys);
  }

  int Import() {
    std::string text;
    if (line_.textFile == "-") {
      // The stream buffer iterators skip no white space, so the line ends that the parser splits
      // at are kept.
      text.assign(std::istreambuf_iterator<char>(input_), std::istreambuf_iterator<char>());
    } else if (const platform::DosError code = platform::ReadFileBytes(env_, line_.textFile, &text)) {
      return Failed("cannot read " + line_.textFile +
                        platform::WhereAndWhy(env_, line_.textFile, code),
                    kCommandFileFailed);
    }
    // Import starts from an empty record and never reads the old file: keys the text leaves out
    // become empty or "no" instead of keeping their former values.
    ConfigRecord record;
    std::vector<std::string> wrong;
    if (!config::ParseConfigText(text, &record, &wrong)) {
      for (const std::string& line : wrong) Failed(line_.textFile + ": " + line, kCommandRefused);
      return Failed("refused; " + file_ + " is left as it was", kCommandRefused);
    }
    std::set<std::string> keys(config::kConfigKeys.begin(), config::kConfigKeys.end());
    return Save(record, keys);
  }

  // Checks the values of `keys` (an error refuses the whole change, a
  // warning is said), then replaces the file whole.
  int Save(const ConfigRecord& record, const std::set<std::string>& keys) {
    bool refused = false;
    for (const Finding& f : config::CheckValues(record)) {
      // Only findings on the given keys count, so setting bbs is not refused for an old mistake in
      // address. Import passes all nine keys and so has every field checked.
      if (keys.count(f.key) == 0) continue;
      refused = refused || f.severity == config::Severity::kError;
      errors_ << kPrefix << (f.severity == config::Severity::kError ? "refused: " : "warning: ")
              << f.text << '\n';
    }
    // Tested after the loop, so that all the refused values are said at once and not just the
    // first.
    if (refused) return Failed(file_ + " is left as it was", kCommandRefused);
    if (const platform::DosError code = SaveConfigFile(env_, file_, record)) {
      return Failed("cannot save " + file_ + platform::WhereAndWhy(env_, file_, code),
                    kCommandFileFailed);
    }
    return kCommandDone;
  }

  platform::Env& env_;
  const EditorCommandLine& line_;
  std::istream& input_;
  std::ostream& out_;
  std::ostream& errors_;
  const std::string file_;
};

}  // namespace

int RunConfigCommand(platform::Env& env, const EditorCommandLine& line, std::istream& input,
                     std::ostream& out, std::ostream& errors) {
  const int code = Command(env, line, input, out, errors).Run();
  // Flushed here so that the output has left the stream's buffer before the caller acts on the
  // code.
  out.flush();
  return code;
}

}  // namespace qv::config_editor
