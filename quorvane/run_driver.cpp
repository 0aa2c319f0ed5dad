#include "quorvane/run_driver.h"

#include <algorithm>
#include <map>
#include <exception>
#include <new>
#include <optional>

#include "config/run_state.h"
#include "config/work_files.h"
#include "filelists/download_counters.h"
#include "logscan/log_scan.h"
#include "logscan/scan_frame.h"
#include "platform/run_end.h"
#include "quorvane/noting_env.h"
#include "quorvane/options.h"
#include "quorvane/pending_work.h"
#include "quorvane/post_step.h"
#include "quorvane/run_lock.h"
#include "quorvane/run_notes.h"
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

// Waits for a run that holds the work directory, bounded; ends the run
// when it does not let go.
void TakeRunLock(RunLock& lock, RunNotes& notes) {
  std::string holder;
  if (lock.Take(&holder)) return;
  notes.Warn("another run holds the work directory" +
             (holder.empty() ? std::string() : " (process " + holder + ")") + "; gave up after " +
             std::to_string(kRunLockTries * kRunLockPause / 1000) + " seconds");
  platform::EndRun(kRunLockedCode);
}

// The journal as the counter update sees it.
class JournalledLists : public filelists::ListJournal {
 public:
  explicit JournalledLists(PeriodJournal& journal) : journal_(journal) {}
  Step NotedStep(const std::string& key, std::string* temporary) override {
    const auto& lists = journal_.period().lists;
    const auto noted = lists.find(key);
    if (noted == lists.end()) return Step::kNothing;
    *temporary = noted->second.temporary;
    return noted->second.step;
  }
  void Note(const std::string& key, Step step, const std::string& temporary) override {
    journal_.List(key, step, temporary);
  }

 private:
  PeriodJournal& journal_;
};

// The journal as the poster sees it.
class JournalledPost : public report::PostProgress {
 public:
  JournalledPost(PeriodJournal& journal, std::string area)
      : journal_(journal), area_(std::move(area)) {}
  void Writing(int part, int parts, int32_t highest, int32_t now, uint32_t serial) override {
    journal_.Posting({part, parts, highest, now, serial, area_});
  }
  void Written(int part) override { journal_.Posted(part); }

 private:
  PeriodJournal& journal_;
  std::string area_;
};

// Where the period's post stopped.
report::PostResume ResumeOf(const PendingPeriod& period) {
  report::PostResume resume;
  resume.partsStored = period.partsPosted;
  if (period.firstAttempt) resume.now = period.firstAttempt->now;
  if (period.posting) {
    resume.partWriting = period.posting->part;
    resume.highestBefore = period.posting->highest;
    resume.serialWriting = period.posting->serial;
  }
  return resume;
}

bool ScanMailerLog(RunState& run, Console& console, RunNotes& notes,
                   const logscan::BeforeStampMoves& beforeStampMoves) {
  const std::string& logName = run.config.MailerLogPath;
  // Compared exactly: only the upper-case names select a scanner.
  const bool frontDoor = run.config.MailerName == "FRONTDOOR";
  if (!frontDoor && run.config.MailerName != "INTERMAIL") {
    notes.Done("no log scanned: the mailer name \"" + run.config.MailerName +
               "\" is neither FRONTDOOR nor INTERMAIL");
    return false;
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
  return true;
}

void RaiseCounters(RunState& run, RunNotes& notes, const std::string& sentList,
                   filelists::ListJournal* journal) {
  notes.Step("raising the download counters");
  const filelists::CounterSummary summary =
      filelists::UpdateDownloadCounters(run.env, sentList, journal);
  std::string text = Counted(summary.raised, "download counter") + " raised in " +
                     Counted(summary.lists, "list");
  if (summary.listsNotFound > 0) {
    text += "; " + Counted(summary.listsNotFound, "list") + " not found";
  }
  notes.Done(text);
}

report::ReportPost ReportPostOf(const ConfigRecord& config, const std::string& textFileName,
                                const std::string& areaSpec) {
  report::ReportPost post;
  post.senderName = config.SysopName;
  post.senderAddress = config.BbsAddress;
  post.recipientName = config.SysopName;
  post.recipientAddress = config.BbsAddress;
  post.subject = "Quorvane Report";
  post.textFileName = textFileName;
  post.tearLine = kTearLine;
  post.originLine = OriginLine(config.BbsName, config.BbsAddress);
  post.mailType = "NORMAL";
  post.areaSpec = areaSpec;
  return post;
}

// Unique files a stopped run of the period made and never renamed or
// deleted: what is still there, of this user, goes. Only after the raise,
// whose noted new files it settles itself.
void RemoveLeftovers(platform::Env& env, const PendingPeriod& period) {
  for (const std::string& path : period.temporaries) {
    const std::string name = path.substr(path.find_last_of("\\/") + 1);
    if (name.size() == 8 && name.find_first_not_of("0123456789") == std::string::npos &&
        util::FileExists(env, path) && env.CheckTrusted(path) == platform::kOk) {
      CheckIo(env.Delete(path), path);
    }
  }
}

// What the run does besides its own period, and how it ends.
struct RunOutcome {
  std::optional<PostFailure> failure;  // the last post that failed
};

// Posts the period's report, resumed where a stopped run left it. A post
// that fails is noted in the journal, which keeps the report for the next
// run; the failure is the outcome's.
bool PostPeriodReport(RunState& run, Console& console, RunNotes& notes, PeriodJournal& journal,
                      PostShown shown, RunOutcome& outcome) {
  const PendingPeriod& period = journal.period();
  notes.Step("posting the report");
  // A post that has begun goes on in the area it began in.
  const std::string area = period.firstAttempt ? period.firstAttempt->area : run.config.AreaSpec;
  const report::ReportPost post =
      ReportPostOf(run.config, PeriodReportName(journal.number()), area);
  JournalledPost progress(journal, area);
  const report::PostResume resume = ResumeOf(period);
  const std::optional<PostFailure> failure =
      PostAndShowReport(run.env, console, post, notes, shown, &progress, &resume);
  if (!failure) return true;
  journal.Failed({util::PackedNow(run.env), failure->exitCode, failure->why});
  outcome.failure = failure;
  return false;
}

// Finishes the work of one of this configuration's periods: its stamp
// made sure of (the newest only: a later period exists only once this
// one's stamp had moved), its remaining lists raised, its report posted.
// The period as it stands when its report still waits. A raise that fails
// ends the run, as it always did; a post that fails leaves the period
// waiting.
std::optional<PendingPeriod> FinishPeriod(RunState& run, NotingEnv& env, Console& console,
                                          RunNotes& notes, const PendingPeriod& pending,
                                          bool newest, bool postAllowed, RunOutcome& outcome) {
  PeriodJournal journal(env, pending.number);
  if (!journal.Load()) return std::nullopt;
  const NotingEnv::Scope noting(env, journal);
  const PendingPeriod& period = journal.period();
  const std::string stampName = logscan::ResumeStampName(run.configFileName);
  logscan::ResumePoint saved;
  if (newest && (!logscan::ReadResumePoint(env, stampName, &saved) || saved != period.point)) {
    logscan::WriteResumePoint(env, stampName, period.point);
  }
  if (period.raiseCounters) {
    JournalledLists lists(journal);
    RaiseCounters(run, notes, PeriodSentListName(period.number), &lists);
  }
  RemoveLeftovers(env, period);
  bool done = true;
  if (period.PostWaiting()) {
    if (run.config.SendReport == 0) {
      notes.Done("the waiting report of " + util::StampText(period.point.stamp) +
                 " is dropped: Send Report as Message is NO");
    } else {
      done = postAllowed &&
             PostPeriodReport(run, console, notes, journal, PostShown::kEarlierReport, outcome);
    }
  }
  if (!done) return period;
  journal.End();
  return std::nullopt;
}

// The earlier periods of this configuration, oldest first. Once one's post
// fails the later ones' posts wait too, so that reports keep their order.
std::vector<PendingPeriod> FinishPendingWork(RunState& run, NotingEnv& env, Console& console,
                                             RunNotes& notes, const PendingWork& pending,
                                             RunOutcome& outcome) {
  std::vector<PendingPeriod> waiting;
  if (!pending.mine.empty()) notes.Done("finishing the work of a run that stopped");
  for (size_t i = 0; i < pending.mine.size(); ++i) {
    const PendingPeriod& period = pending.mine[i];
    const bool newest = i + 1 == pending.mine.size();
    if (std::optional<PendingPeriod> left =
            FinishPeriod(run, env, console, notes, period, newest, !outcome.failure, outcome)) {
      waiting.push_back(*left);
    }
  }
  return waiting;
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

// Lists that a stopped run was copying over in place are half written:
// every such copy is done again before anything reads them, whichever
// configuration's it is (doing it tells its own run that the raise is in
// place).
void CompleteInterruptedCopies(platform::Env& env, const PendingWork& pending) {
  for (const std::vector<PendingPeriod>* periods : {&pending.mine, &pending.others}) {
    for (const PendingPeriod& period : *periods) {
      for (const auto& [key, note] : period.lists) {
        if (note.step == ListStep::kCopying) {
          filelists::CompleteInterruptedCopy(env, key, note.temporary);
        }
      }
    }
  }
}

// Says which work of other configurations waits in this directory: it is
// theirs to finish.
void NoteOthersWork(RunNotes& notes, const std::vector<PendingPeriod>& others) {
  std::map<std::string, std::vector<const PendingPeriod*>> byConfig;
  for (const PendingPeriod& period : others) byConfig[period.config].push_back(&period);
  for (const auto& [config, periods] : byConfig) {
    notes.Warn("the work of another configuration waits in this directory, left to its own "
               "runs: " + config + " (" + Counted(uint32_t(periods.size()), "period") +
               ", the first of " + util::StampText(periods.front()->point.stamp) + ")");
  }
}

// Says how many of this configuration's reports wait, since when, where
// and why (this run's failure, else the last one noted).
void NoteWaitingReports(RunNotes& notes, const ConfigRecord& config,
                        const std::vector<PendingPeriod>& waiting, const RunOutcome& outcome) {
  if (waiting.empty()) return;
  const PendingPeriod& oldest = waiting.front();
  std::string why = "not tried this run";
  if (outcome.failure) {
    why = outcome.failure->why;
  } else if (oldest.lastFailure) {
    why = oldest.lastFailure->why;
  }
  notes.Warn(Counted(uint32_t(waiting.size()), "report") + " of this configuration wait" +
             (waiting.size() == 1 ? "s" : "") + " to be posted to area " + config.AreaSpec +
             ", the oldest since " + util::StampText(oldest.point.stamp) + ": " + why +
             "; each run tries again");
}

void Run(RunState& run, NotingEnv& env, Console& console, const std::vector<std::string>& args,
         RunNotes& notes) {
  const ColourRoles& roles = console.roles();
  console.HideCursor();
  console.PlaceCursor(1, 17);
  std::string wrong;
  const std::optional<RunArguments> arguments = ParseRunArguments(args, &wrong);
  if (!arguments) {
    notes.Warn(wrong + "; see quorvane --help");
    platform::EndRun(kUsageErrorCode);
  }
  run.since = arguments->since;
  if (!arguments->rest.empty()) run.configFileName = util::UpperCase(arguments->rest[0]);
  if (!util::FileExists(run.env, run.configFileName)) {
    console.WriteCentred(10, 15, 0,
                         "ERROR - Configuration file " + run.configFileName +
                             " not found.");
    notes.Failed("configuration file " + run.configFileName + " not found");
    return;
  }
  run.config = LoadRunConfig(run, console, notes);
  OpenProgramLog(run, notes);
  notes.Done(ConfigurationUsed(run));
  RunLock lock(env);
  TakeRunLock(lock, notes);
  DrawStatusScreen(console);
  std::string config;
  CheckIo(env.FullPath(run.configFileName, &config), run.configFileName);
  const PendingWork pending = LoadPendingWork(env, config);
  CompleteInterruptedCopies(env, pending);
  NoteOthersWork(notes, pending.others);
  RunOutcome outcome;
  std::vector<PendingPeriod> waiting =
      FinishPendingWork(run, env, console, notes, pending, outcome);
  NoteStampAhead(run, notes);

  const bool raise = run.config.UpdateFilesBbs == 1;
  const bool post = run.config.SendReport != 0;
  // Once the scan's work files are on disk and just before the stamp
  // passes over the period, they become the period's own, and its journal
  // begins: from then on the period is finished by this run or the next.
  std::optional<PeriodJournal> journal;
  std::optional<NotingEnv::Scope> noting;
  const bool scanned = ScanMailerLog(run, console, notes, [&](const logscan::ResumePoint& point) {
    const int number = FreePeriodNumber(env);
    if (raise) CheckIo(env.Rename(config::kSentListName, PeriodSentListName(number)),
                       config::kSentListName);
    if (post && util::FileExists(env, config::kReportName)) {
      CheckIo(env.Rename(config::kReportName, PeriodReportName(number)), config::kReportName);
    }
    PendingPeriod period;
    period.config = config;
    period.area = run.config.AreaSpec;
    period.point = point;
    period.raiseCounters = raise;
    period.postReport = post;
    journal.emplace(env, number);
    journal->Begin(period);
    noting.emplace(env, *journal);
  });
  if (!scanned) {
    // No period of this run: the steps take the work files as they are.
    if (raise) RaiseCounters(run, notes, config::kSentListName, nullptr);
    if (post) {
      notes.Step("posting the report");
      const report::ReportPost own =
          ReportPostOf(run.config, config::kReportName, run.config.AreaSpec);
      if (std::optional<PostFailure> failure =
              PostAndShowReport(env, console, own, notes, PostShown::kOwnReport)) {
        outcome.failure = failure;
      }
    }
  } else {
    if (raise) {
      JournalledLists lists(*journal);
      RaiseCounters(run, notes, PeriodSentListName(journal->number()), &lists);
    } else {
      notes.Done("download counters left alone (Update FILES.BBS is NO)");
    }
    bool posted = true;
    if (post) {
      posted = PostPeriodReport(run, console, notes, *journal, PostShown::kOwnReport, outcome);
    } else {
      notes.Done("no report posted (Send Report as Message is NO)");
    }
    noting.reset();
    if (posted) {
      journal->End();
    } else {
      waiting.push_back(journal->period());
    }
  }
  NoteWaitingReports(notes, run.config, waiting, outcome);
  if (outcome.failure) {
    const report::ReportPost shown =
        ReportPostOf(run.config, config::kReportName, run.config.AreaSpec);
    ShowPostFailure(console, shown, *outcome.failure);
    platform::EndRun(outcome.failure->exitCode);
  }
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
  NotingEnv noting(env);
  RunState run(noting);
  RunNotes notes(noting, errors, terminal);
  int exitCode = 0;
  // Anything else that ends the run early is a run-time error too: the
  // sysop's batch file sees a number, the screen is given back.
  const auto unexpected = [&](int code, const std::string& meaning) {
    exitCode = code;
    notes.RuntimeError(platform::RuntimeErrorEnd(code), meaning);
  };
  try {
    Run(run, noting, console, args, notes);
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
