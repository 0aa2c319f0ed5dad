#include "quorvane/run_driver.h"

#include <filesystem>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "config/run_state.h"
#include "config/work_files.h"
#include "logscan/resume_stamp.h"
#include "platform/run_end.h"
#include "quorvane/noting_env.h"
#include "quorvane/periods.h"
#include "quorvane/post_step.h"
#include "quorvane/run_lock.h"
#include "quorvane/run_notes.h"
#include "quorvane/scan_step.h"
#include "quorvane_version.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using config::RunState;
using console::ColourRoles;
using config::ConfigRecord;
using console::Console;
using platform::CheckIo;

constexpr const char* kNotice = "File request report for FidoNet systems";
constexpr int kConfigVanishedCode = 1;

void DrawStatusScreen(Console& console) {
  const ColourRoles& roles = console.roles();
  console.ClearScreen();
  console.WriteCentred(1, roles.title, 0, "Quorvane");
  console.WriteCentred(2, roles.title, 0, "v 3.0");
  console.WriteCentred(4, roles.notice, 0, kNotice);
  console.WriteAt(1, 6, roles.label, 0, "Working on log file");
  console.WriteAt(5, 7, roles.highlight, 0, "Begin");
}

// The line for a configuration file that is not there: where it was looked
// for and why it is not found.
std::string ConfigurationNotFound(RunState& run) {
  return "configuration file " + run.configFileName + " not found" +
         platform::WhereAndWhy(run.env, run.configFileName, platform::kFileNotFound);
}

// The record of the named file; a file gone since it was found: "<name>
// Not Found" on row 13, exit code 1. A file that is no configuration (its
// size, bytes no record holds) is said as such and read past its end, as
// a short file always was (100).
config::ConfigRecord LoadRunConfig(RunState& run, Console& console, RunNotes& notes) {
  notes.Step("reading the configuration");
  if (const std::string problem = config::ConfigFileProblem(run.env, run.configFileName);
      !problem.empty()) {
    notes.Warn(problem);
    throw platform::RuntimeErrorEnd(platform::kReadPastEnd);
  }
  std::optional<config::ConfigRecord> record =
      config::LoadConfig(run.env, run.configFileName);
  if (!record) {
    notes.Failed(ConfigurationNotFound(run));
    const ColourRoles& roles = console.roles();
    console.WriteCentred(13, roles.highlight, roles.background,
                         run.configFileName + " Not Found");
    console.RestoreCursor();
    platform::EndRun(kConfigVanishedCode);
  }
  return *record;
}

// The configuration file, and the Linux file it is when that says more.
std::string ConfigurationUsed(RunState& run) {
  std::string host;
  // Slashes and case are levelled before comparing, so "CFG\A.CFG" and "cfg/a.cfg" count as one
  // name and the host path is not repeated.
  const auto same = [](std::string a, std::string b) {
    std::replace(a.begin(), a.end(), '\\', '/');
    return util::UpperCase(a) == util::UpperCase(b);
  };
  // HostPath has to be called first, since it fills the host name that the comparison reads. When
  // it fails, the configured name stands alone.
  if (run.env.HostPath(run.configFileName, &host) != platform::kOk ||
      same(run.configFileName, host)) {
    return "configuration " + run.configFileName;
  }
  return "configuration " + run.configFileName + " (" + host + ")";
}

// The program log, which other users must not be able to plant: a file
// that is not this user's, or that others may write, is refused before
// anything is changed.
void OpenProgramLog(RunState& run, RunNotes& notes) {
  const std::string& path = run.config.ProgramLogPath;
  if (!path.empty() && run.env.CheckTrusted(path) == platform::kAccessDenied) {
    platform::RuntimeError(platform::kAccessDenied, path);
  }
  notes.OpenLog(path, QV_VERSION);
}

// Waits for a run that holds what the lock guards, bounded; ends the run
// when it does not let go.
void TakeRunLock(RunLock& lock, RunNotes& notes, const std::string& what) {
  std::string holder;
  if (lock.Take(&holder)) return;
  notes.Warn("another run holds " + what +
             (holder.empty() ? std::string() : " (process " + holder + ")") + "; gave up after " +
             std::to_string(kRunLockTries * kRunLockPause / 1000) + " seconds");
  platform::EndRun(kRunLockedCode);
}

// A resume stamp later than the clock (a clock that was ahead at an
// earlier run, or one that went back) lets the scan pass over whatever
// the log holds before it: said at every run until the clock passes it,
// with the way to report those requests.
void NoteStampAhead(RunState& run, RunNotes& notes) {
  logscan::ResumePoint saved;
  if (run.since ||
      !logscan::ReadResumePoint(run.env, logscan::ResumeStampName(run.configFileName), &saved)) {
    return;
  }
  const util::PackedStamp now = util::PackedNow(run.env);
  if (saved.stamp <= now) return;
  notes.Warn("the resume stamp " + util::StampText(saved.stamp) +
             " is later than the current time " + util::StampText(now) +
             " (the clock was ahead at an earlier run, or has gone back since); requests logged "
             "before it may be passed over: to report them, run once with --since DATE");
}

void Run(RunState& run, NotingEnv& env, Console& console, const CommandLine& line,
         RunNotes& notes) {
  const ColourRoles& roles = console.roles();
  console.HideCursor();
  console.PlaceCursor(1, 17);
  run.since = line.since;
  run.skipEmpty = line.skipEmpty;
  // Absolute, for the journal: a later run may start elsewhere.
  if (!line.history.empty()) run.history = std::filesystem::absolute(line.history).string();
  if (!line.configFile.empty()) run.configFileName = util::UpperCase(line.configFile);
  if (!util::FileExists(run.env, run.configFileName)) {
    console.WriteCentred(10, 15, 0,
                         "ERROR - Configuration file " + run.configFileName +
                             " not found.");
    notes.Failed(ConfigurationNotFound(run));
    return;
  }
  run.config = LoadRunConfig(run, console, notes);
  OpenProgramLog(run, notes);
  notes.Done(ConfigurationUsed(run));
  // The work directory, then the configuration: a configuration run from
  // two directories at once would scan one period twice.
  RunLock directory(env, kRunLockName);
  TakeRunLock(directory, notes, "the work directory");
  RunLock configuration(env, ConfigLockName(run.configFileName));
  TakeRunLock(configuration, notes, "the configuration " + run.configFileName);
  DrawStatusScreen(console);
  std::string config;
  CheckIo(env.FullPath(run.configFileName, &config), run.configFileName);
  Periods periods(run, env, console, notes, config);
  periods.FinishEarlier();
  NoteStampAhead(run, notes);
  bool scanned = false;
  try {
    scanned = ScanMailerLog(run, console, notes,
                            [&](const std::optional<logscan::ResumePoint>& from,
                                const logscan::ResumePoint& point,
                                const logscan::ScanResult& found) {
                              periods.Begin(from, point, found.requests);
                            })
                  .has_value();
  } catch (const platform::RunEnd&) {
    periods.NoteWaiting();
    throw;
  }
  if (scanned) {
    periods.FinishOwn();
  } else {
    periods.WithoutPeriod();
  }
  periods.NoteWaiting();
  if (periods.failure()) {
    ShowPostFailure(console, *periods.failure());
    platform::EndRun(periods.failure()->exitCode);
  }
  console.WriteCentred(7, roles.background, roles.background,
                       std::string(80, ' '));
  console.WriteCentred(15, roles.title, roles.background, "FINISHED");
  console.PlaceCursor(1, 17);
}

}  // namespace

int RunQuorvane(platform::Env& env, Console& console,
                const CommandLine& line, std::ostream& errors,
                bool terminal, const PostedReport& posted) {
  NotingEnv noting(env);
  RunState run(noting);
  RunNotes notes(noting, errors, terminal, posted);
  int exitCode = 0;
  // Anything else that ends the run early is a run-time error too: the
  // sysop's batch file sees a number, the screen is given back.
  const auto unexpected = [&](int code, const std::string& meaning) {
    exitCode = code;
    notes.RuntimeError(platform::RuntimeErrorEnd(code), meaning);
  };
  try {
    Run(run, noting, console, line, notes);
  } catch (const platform::RunEnd& end) {
    if (!end.message.empty()) notes.RuntimeError(end);
    exitCode = end.exitCode;
  } catch (const std::bad_alloc&) {
    unexpected(kOutOfMemoryCode, "out of memory");
  } catch (const std::exception& failure) {
    unexpected(kUnexpectedFailureCode, std::string("unexpected failure: ") + failure.what());
  } catch (...) {
    unexpected(kUnexpectedFailureCode, "unexpected failure");
  }
  console.RestoreCursor();
  console.Flush();
  notes.Finish(exitCode);
  return exitCode;
}

}  // namespace qv::quorvane
