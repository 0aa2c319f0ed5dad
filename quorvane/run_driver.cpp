#include "quorvane/run_driver.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "config/run_state.h"
#include "config/work_files.h"
#include "filelists/download_counters.h"
#include "logscan/log_scan.h"
#include "platform/run_end.h"
#include "logscan/scan_frame.h"
#include "quorvane/pending_work.h"
#include "quorvane/post_step.h"
#include "quorvane/run_notes.h"
#include "quorvane_version.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using config::RunState;
using console::ColourRoles;
using config::ConfigRecord;
using console::Console;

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

// The record of the named file; a file gone since it was found: "<name>
// Not Found" on row 13, exit code 1.
config::ConfigRecord LoadRunConfig(RunState& run, Console& console, RunNotes& notes) {
  notes.Step("reading the configuration");
  std::optional<config::ConfigRecord> record =
      config::LoadConfig(run.env, run.configFileName);
  if (!record) {
    notes.Failed("configuration file " + run.configFileName + " not found");
    const ColourRoles& roles = console.roles();
    console.WriteCentred(13, roles.highlight, roles.background,
                         run.configFileName + " Not Found");
    console.RestoreCursor();
    platform::EndRun(kConfigVanishedCode);
  }
  return *record;
}

// "1 request", "2 requests".
std::string Counted(uint32_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The configuration file, and the Linux file it is when that says more.
std::string ConfigurationUsed(RunState& run) {
  std::string host;
  const auto same = [](std::string a, std::string b) {
    std::replace(a.begin(), a.end(), '\\', '/');
    return util::UpperCase(a) == util::UpperCase(b);
  };
  if (run.env.HostPath(run.configFileName, &host) != platform::kOk ||
      same(run.configFileName, host)) {
    return "configuration " + run.configFileName;
  }
  return "configuration " + run.configFileName + " (" + host + ")";
}

void ScanMailerLog(RunState& run, Console& console, RunNotes& notes,
                   const logscan::BeforeStampMoves& beforeStampMoves) {
  const std::string& logName = run.config.MailerLogPath;
  // Compared exactly: only the upper-case names select a scanner.
  const bool frontDoor = run.config.MailerName == "FRONTDOOR";
  if (!frontDoor && run.config.MailerName != "INTERMAIL") {
    notes.Done("no log scanned: the mailer name \"" + run.config.MailerName +
               "\" is neither FRONTDOOR nor INTERMAIL");
    return;
  }
  notes.Step("scanning the mailer log " + logName);
  logscan::ScanSummary summary;
  try {
    summary = frontDoor ? logscan::ScanFrontDoorLog(run, console, beforeStampMoves)
                        : logscan::ScanInterMailLog(run, console, beforeStampMoves);
  } catch (const platform::RunEnd& end) {
    // The orderly end of a scan is the missing log; a run-time error has
    // its message.
    if (end.message.empty()) notes.Failed("error accessing log file " + logName);
    throw;
  }
  notes.Done(std::string("scanned ") + (frontDoor ? "FrontDoor" : "InterMail") + " log " +
             logName + ": " + Counted(summary.requests, "request") + ", " +
             Counted(summary.sentFiles, "file") + " sent");
}

void RaiseCounters(RunState& run, RunNotes& notes, filelists::ListJournal* journal) {
  notes.Step("raising the download counters");
  const filelists::CounterSummary summary =
      filelists::UpdateDownloadCounters(run.env, config::kSentListName, journal);
  std::string text = Counted(summary.raised, "download counter") + " raised in " +
                     Counted(summary.lists, "list");
  if (summary.listsNotFound > 0) {
    text += "; " + Counted(summary.listsNotFound, "list") + " not found";
  }
  notes.Done(text);
}

void PostRunReport(RunState& run, Console& console, RunNotes& notes,
                   report::PostProgress* progress, const report::PostResume* resume) {
  notes.Step("posting the report");
  const ConfigRecord& config = run.config;
  report::ReportPost post;
  post.senderName = config.SysopName;
  post.senderAddress = config.BbsAddress;
  post.recipientName = config.SysopName;
  post.recipientAddress = config.BbsAddress;
  post.subject = "Quorvane Report";
  post.textFileName = config::kReportName;
  post.tearLine = kTearLine;
  post.originLine = OriginLine(config.BbsName, config.BbsAddress);
  post.mailType = "NORMAL";
  post.areaSpec = config.AreaSpec;
  PostAndShowReport(run.env, console, post, notes, progress, resume);
}

// A journal left by a run that stopped after its scan moved the stamp: its
// period's stamp made sure of, its remaining lists raised and its report
// posted, before this run scans a period of its own.
void FinishPendingWork(RunState& run, Console& console, RunNotes& notes,
                       PendingWork& journal) {
  const std::optional<PendingPeriod> period = journal.Load();
  if (!period) return;
  notes.Done("finishing the work of a run that stopped");
  const std::string stampName = logscan::ResumeStampName(run.configFileName);
  logscan::ResumePoint saved;
  if (!logscan::ReadResumePoint(run.env, stampName, &saved) || saved.stamp != period->stamp) {
    logscan::WriteResumePoint(run.env, stampName, {period->stamp, std::nullopt});
  }
  if (period->raiseCounters) {
    JournalledLists lists(journal, run.env, *period);
    RaiseCounters(run, notes, &lists);
  }
  if (period->postReport) {
    JournalledPost progress(journal);
    const report::PostResume resume = ResumeOf(*period);
    PostRunReport(run, console, notes, &progress, &resume);
  }
  journal.End();
}

void Run(RunState& run, Console& console, const std::vector<std::string>& args,
         RunNotes& notes) {
  const ColourRoles& roles = console.roles();
  console.HideCursor();
  console.PlaceCursor(1, 17);
  if (!args.empty()) run.configFileName = util::UpperCase(args[0]);
  if (!util::FileExists(run.env, run.configFileName)) {
    console.WriteCentred(10, 15, 0,
                         "ERROR - Configuration file " + run.configFileName +
                             " not found.");
    notes.Failed("configuration file " + run.configFileName + " not found");
    return;
  }
  run.config = LoadRunConfig(run, console, notes);
  notes.OpenLog(run.config.ProgramLogPath, QV_VERSION);
  notes.Done(ConfigurationUsed(run));
  DrawStatusScreen(console);
  PendingWork journal(run.env);
  FinishPendingWork(run, console, notes, journal);
  const bool raise = run.config.UpdateFilesBbs == 1;
  const bool post = run.config.SendReport != 0;
  // Once the stamp has passed over the period, its work is kept in the
  // journal until it is done.
  PendingPeriod period;
  bool journalled = false;
  ScanMailerLog(run, console, notes, [&](const logscan::ResumePoint& newPoint) {
    if (!raise && !post) return;
    period.stamp = newPoint.stamp;
    period.raiseCounters = raise;
    period.postReport = post;
    journal.Begin(period);
    journalled = true;
  });
  JournalledLists lists(journal, run.env, period);
  JournalledPost progress(journal);
  if (raise) {
    RaiseCounters(run, notes, journalled ? &lists : nullptr);
  } else {
    notes.Done("download counters left alone (Update FILES.BBS is NO)");
  }
  if (post) {
    PostRunReport(run, console, notes, journalled ? &progress : nullptr, nullptr);
  } else {
    notes.Done("no report posted (Send Report as Message is NO)");
  }
  if (journalled) journal.End();
  console.WriteCentred(7, roles.background, roles.background,
                       std::string(80, ' '));
  console.WriteCentred(15, roles.title, roles.background, "FINISHED");
  console.PlaceCursor(1, 17);
}

}  // namespace

std::string OriginLine(const std::string& bbsName, const std::string& address) {
  return " * Origin: " + bbsName + " (" + address + ") ";
}

int RunQuorvane(platform::Env& env, Console& console,
                const std::vector<std::string>& args, std::ostream& errors,
                bool terminal) {
  RunState run(env);
  RunNotes notes(env, errors, terminal);
  int exitCode = 0;
  // Anything else that ends the run early is a run-time error too: the
  // sysop's batch file sees a number, the screen is given back.
  const auto unexpected = [&](int code, const std::string& meaning) {
    exitCode = code;
    notes.RuntimeError(platform::RuntimeErrorEnd(code), meaning);
  };
  try {
    Run(run, console, args, notes);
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
