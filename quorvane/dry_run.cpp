/*
 * Performs a complete run against an overlay on the real environment, then reports the messages it
 * would have posted and the files.bbs counters it would have raised. DryRun gathers the posts
 * through a callback while the run is going on. The raises are worked out only after the run, by
 * comparing each changed list in the overlay with the bytes the underlying environment still
 * holds. Both results go to one of two formatters, plain text or JSON, and the exit code of the
 * run is passed on to the caller.
 */
#include "quorvane/dry_run.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "filelists/counter_field.h"
#include "platform/dos_path.h"
#include "platform/overlay_env.h"
#include "platform/text_file.h"
#include "quorvane/run_driver.h"
#include "util/cp437.h"
#include "util/json.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

// Text and area stay in the DOS character set here; the formatters convert them to UTF-8 on
// output.
struct PostedText {
  std::string area;
  int32_t firstMessage = 0;
  int messages = 0;
  std::string text;
};

// The list is a host path and is output as it is, while name, before and after are DOS text that
// the formatters convert.
struct CounterRaise {
  std::string list;
  size_t line = 0;  // 1-based
  std::string name;
  std::string before, after;
};

// Splits at CR LF only, so a lone CR or LF stays inside its line. A final CR LF adds no empty
// line: "a\r\nb" and "a\r\nb\r\n" both give two lines, and an empty text gives none.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The raises of one list: its lines whose counter changed. The update
// changes counters only, so line i of the old text is line i of the new.
void AddRaises(const std::string& list, const std::string& before, const std::string& after,
               std::vector<CounterRaise>& raises) {
  const std::vector<std::string> old = LinesOf(before);
  const std::vector<std::string> raised = LinesOf(after);
  for (size_t i = 0; i < old.size() && i < raised.size(); ++i) {
    if (old[i] == raised[i]) continue;
    // The name runs up to the first space; in a line without one, find gives npos and substr takes
    // the whole line.
    const std::string name(util::TrimmedRight(old[i].substr(0, old[i].find(' '))));
    raises.push_back(
        {list, i + 1, name, filelists::CounterOf(old[i]), filelists::CounterOf(raised[i])});
  }
}

// Every files.bbs the run changed, line by line against the one on disk.
std::vector<CounterRaise> CounterRaises(platform::Env& env, const platform::OverlayEnv& overlay) {
  std::vector<CounterRaise> raises;
  for (const platform::OverlayChange& change : overlay.Changes()) {
    // For a path without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = change.hostPath.substr(change.hostPath.rfind('/') + 1);
    // A list that the run created or deleted has no pair of old and new lines to compare.
    if (!change.existed || !change.exists || change.directory ||
        !platform::EqualIgnoringCase(name, "files.bbs")) {
      continue;
    }
    std::string before;
    // Must read through env, not the overlay: this is the old side of the comparison, and
    // change.bytes is the new one.
    if (platform::ReadFileBytes(env, change.hostPath, &before) != platform::kOk) continue;
    AddRaises(change.hostPath, before, change.bytes, raises);
  }
  return raises;
}

void PrintText(std::ostream& out, const std::vector<PostedText>& posts,
               const std::vector<CounterRaise>& raises) {
  if (posts.empty()) out << "No report would be posted.\n";
  for (const PostedText& post : posts) {
    out << "Report to area " << util::DosTextToUtf8(post.area) << " as message "
        << post.firstMessage << " (" << util::Counted(post.messages, "message") << "):\n\n";
    // Going line by line turns each CR LF into a plain newline; the JSON form keeps the text's
    // line ends instead.
    for (const std::string& line : LinesOf(post.text)) out << util::DosTextToUtf8(line) << '\n';
    out << '\n';
  }
  out << (raises.empty() ? "No counter would be raised.\n" : "Counters it would raise:\n");
  for (const CounterRaise& raise : raises) {
    out << "  " << raise.list << ':' << raise.line << "  " << util::DosTextToUtf8(raise.name)
        << "  [" << util::DosTextToUtf8(raise.before) << "] -> ["
        << util::DosTextToUtf8(raise.after) << "]\n";
  }
  out << "Nothing was written: this was a dry run.\n";
}

std::string JsonText(int exitCode, const std::vector<PostedText>& posts,
                     const std::vector<CounterRaise>& raises) {
  util::JsonWriter json;
  json.BeginObject().Key("exitCode").Number(exitCode).Key("reports").BeginArray();
  for (const PostedText& post : posts) {
    json.BeginObject().Key("area").String(util::DosTextToUtf8(post.area));
    json.Key("firstMessage").Number(post.firstMessage).Key("messages").Number(post.messages);
    json.Key("text").String(util::DosTextToUtf8(post.text)).EndObject();
  }
  json.EndArray().Key("counters").BeginArray();
  for (const CounterRaise& raise : raises) {
    json.BeginObject().Key("list").String(raise.list).Key("line").Number(int64_t(raise.line));
    json.Key("name").String(util::DosTextToUtf8(raise.name));
    json.Key("old").String(util::DosTextToUtf8(raise.before));
    json.Key("new").String(util::DosTextToUtf8(raise.after)).EndObject();
  }
  return json.EndArray().EndObject().Text();
}

}  // namespace

int DryRun(platform::Env& env, const CommandLine& line, std::ostream& out,
           std::ostream& errors) {
  platform::OverlayEnv overlay(env);
  console::Screen screen;
  console::Console console(screen, nullptr);
  std::vector<PostedText> posts;
  const auto posted = [&](const report::ReportPost& post, const report::PostOutcome& outcome) {
    if (outcome.messagesPosted == 0) return;
    PostedText shown{post.areaSpec, outcome.messageNumber, outcome.messagesPosted, {}};
    // Read through the overlay, where files written by this run are found, and during the
    // callback, so the report does not depend on the file lasting until the run ends.
    platform::ReadFileBytes(overlay, post.textFileName, &shown.text);
    posts.push_back(shown);
  };
  // The history is written by its own library, past the overlay: a dry
  // run records nothing in it.
  CommandLine withoutHistory = line;
  withoutHistory.history.clear();
  const int code = RunQuorvane(overlay, console, withoutHistory, errors, false, posted);
  const std::vector<CounterRaise> raises = CounterRaises(env, overlay);
  if (line.json) {
    out << JsonText(code, posts, raises);
  } else {
    PrintText(out, posts, raises);
  }
  out.flush();
  return code;
}

}  // namespace qv::quorvane
