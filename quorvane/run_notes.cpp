/*
 * Sends the outcomes of a run to the program log and, where its rules ask for it, to standard
 * error. The public calls build a text and pass it through Log and Error; with a terminal Error
 * only collects lines, and Finish writes them out. Finish therefore has to come last, after the
 * screen's final update.
 */
#include "quorvane/run_notes.h"

namespace qv::quorvane {

namespace {

constexpr const char* kPrefix = "quorvane: ";

}  // namespace

void RunNotes::OpenLog(const std::string& path, const std::string& version) {
  if (path.empty()) return;
  // Kept before the open is tried, since WriteFailed and Finish name the log by it.
  logPath_ = path;
  if (platform::DosError code = log_.Open(path)) {
    Error(kPrefix + std::string("cannot open the program log ") + path +
          platform::WhereAndWhy(env_, path, code) + "; the run goes on without it");
    return;
  }
  if (platform::DosError code = log_.Separator(version)) WriteFailed(code);
}

void RunNotes::Done(const std::string& text) { Log('+', text); }

void RunNotes::ReportPosted(const report::ReportPost& post, const report::PostOutcome& outcome) {
  // The callback comes first, and also for a report found already posted; an empty std::function
  // would throw when called.
  if (posted_) posted_(post, outcome);
  if (outcome.messagesPosted == 0) {
    Done("report already posted to area " + post.areaSpec);
    return;
  }
  Done("report posted to area " + post.areaSpec + " as message " +
       std::to_string(outcome.messageNumber) +
       (outcome.messagesPosted > 1 ? " (" + std::to_string(outcome.messagesPosted) + " messages)"
                                   : ""));
}

// For failures the screen shows too: with a terminal the text reaches the log alone.
void RunNotes::Failed(const std::string& text) {
  Log('!', text);
  if (!terminal_) Error(kPrefix + text);
}

void RunNotes::Warn(const std::string& text) {
  Log('!', text);
  Error(kPrefix + text);
}

void RunNotes::RuntimeError(const platform::RunEnd& end, const std::string& meaning) {
  const std::string named =
      meaning.empty() ? platform::DosErrorName(static_cast<platform::DosError>(end.exitCode))
                      : meaning;
  // Exit code 203 with the meaning "out of memory" and no file, during a scan, gives "Runtime
  // error 203 (out of memory) while scanning the mailer log ...".
  std::string text = end.message + " (" + named + ")";
  if (!end.file.empty()) {
    text += ": " + end.file +
            platform::WhereAndWhy(env_, end.file, static_cast<platform::DosError>(end.exitCode));
  } else if (!doing_.empty()) {
    text += " while " + doing_;
  }
  Log('!', text);
  Error(terminal_ ? end.message : kPrefix + text);
}

void RunNotes::Finish(int exitCode) {
  Log(exitCode == 0 ? '+' : '!', "exit code " + std::to_string(exitCode));
  // Closed before the held lines go out, so that a failing close is still among them.
  if (platform::DosError code = log_.Close()) {
    Error(kPrefix + std::string("cannot write the program log ") + logPath_ +
          platform::WhereAndWhy(env_, logPath_, code));
  }
  for (const std::string& line : heldBack_) errors_ << line << '\n';
  heldBack_.clear();
  errors_.flush();
}

// A log that fails stops logging; it is told once, and nothing else of the
// run changes.
void RunNotes::Log(char mark, const std::string& text) {
  if (platform::DosError code = log_.Add(mark, text)) WriteFailed(code);
}

void RunNotes::WriteFailed(platform::DosError code) {
  Error(kPrefix + std::string("cannot write the program log ") + logPath_ +
        platform::WhereAndWhy(env_, logPath_, code) + "; the run goes on without it");
}

void RunNotes::Error(const std::string& line) {
  if (terminal_) {
    heldBack_.push_back(line);
  } else {
    errors_ << line << '\n' << std::flush;
  }
}

}  // namespace qv::quorvane
