// What a run tells besides its status screen.
//
// Every step's outcome goes to the program log, when the configuration
// names one: Done for what was done ('+'), Failed for what failed ('!').
// Without a terminal (cron, systemd, a pipe) the screen is seen by nobody,
// so each failure the screen shows is also one line "quorvane: <text>" on
// standard error; a run that did its job writes nothing there. With a
// terminal the screen shows the failures and standard error carries only
// the run-time error line and a program log that could not be written,
// after the screen's last update.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/run_end.h"
#include "quorvane/program_log.h"
#include "report/post_report.h"

namespace qv::quorvane {

// Told of each report a run posts, while its text file is still there to
// read (for a caller that shows what was posted).
using PostedReport =
    std::function<void(const report::ReportPost& post, const report::PostOutcome& outcome)>;

class RunNotes {
 public:
  RunNotes(platform::Env& env, std::ostream& errors, bool terminal, PostedReport posted = {})
      : env_(env), log_(env), errors_(errors), terminal_(terminal), posted_(std::move(posted)) {}
  RunNotes(const RunNotes&) = delete;
  RunNotes& operator=(const RunNotes&) = delete;

  // Starts the program log at `path` ("" for none). A log that cannot be
  // opened is one line on standard error; the run goes on without it.
  void OpenLog(const std::string& path, const std::string& version);

  // What the run is doing, for a run-time error that names no file.
  void Step(const std::string& doing) { doing_ = doing; }

  void Done(const std::string& text);
  // A report posted, or found posted already: a '+' line, and the caller
  // told.
  void ReportPosted(const report::ReportPost& post, const report::PostOutcome& outcome);
  void Failed(const std::string& text);
  // What the sysop must hear of even when the screen is shown (another
  // run in the way, work left waiting, a clock that went wrong): a '!'
  // line in the log and one "quorvane: <text>" line on standard error.
  void Warn(const std::string& text);
  // A run-time error: "Runtime error N" on standard error (with a
  // terminal, as the screen's rule has it), else "quorvane: Runtime error
  // N (meaning): file (host path): reason"; the same text in the log.
  // `meaning` stands in for the DOS error's own when given.
  void RuntimeError(const platform::RunEnd& end, const std::string& meaning = {});

  // Logs the exit code, closes the log and writes the standard-error
  // lines held back for the terminal.
  void Finish(int exitCode);

 private:
  void Log(char mark, const std::string& text);
  void WriteFailed(platform::DosError code);
  void Error(const std::string& line);

  platform::Env& env_;
  ProgramLog log_;
  std::string logPath_;
  std::ostream& errors_;
  const bool terminal_;
  PostedReport posted_;
  std::string doing_;
  std::vector<std::string> heldBack_;
};

}  // namespace qv::quorvane
