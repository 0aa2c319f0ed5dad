#include "quorvane/scan_step.h"

#include <optional>
#include <string>

#include "config/work_files.h"
#include "logscan/log_scan.h"
#include "logscan/resume_stamp.h"
#include "platform/run_end.h"
#include "platform/text_file.h"
#include "report/mailers.h"
#include "quorvane/progress_dots.h"
#include "history/staged_requests.h"
#include "report/report_text.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using config::kHistoryStageName;
using config::kReportName;
using config::kSentListName;
using config::kWorkCopyName;
using platform::CheckIo;

constexpr int kLogMissingCode = 2;

// The work files the requests go into: the report text (a block each),
// the sent list (a line per file sent, its entry) and the requests for the
// history, each only when the run asked for it. The history's file never
// ends the run: when it cannot be written it goes, and the period is not
// recorded.
class WorkFiles : public logscan::RequestSink {
 public:
  WorkFiles(platform::Env& env, const report::Mailer& mailer, bool sentList, bool reportText,
            bool history)
      : env_(env), sentList_(env), reportText_(env), history_(env),
        report_(reportText_, kReportName, mailer.layout), staged_(history_) {
    if (sentList) CheckIo(sentList_.CreateWorkFile(kSentListName), kSentListName);
    if (reportText) CheckIo(reportText_.CreateWorkFile(kReportName), kReportName);
    if (history) {
      historyError_ = history_.CreateWorkFile(kHistoryStageName);
    } else if (util::FileExists(env, kHistoryStageName)) {
      // Left by a scan with a history that was stopped; nothing reads it now.
      env.Delete(kHistoryStageName);
    }
  }

  void Add(const logscan::RequestRecord& request) override {
    if (history_.IsOpen()) staged_.Add(request);
    if (reportText_.IsOpen()) report_.Add(request);
    if (!sentList_.IsOpen()) return;
    for (const logscan::SentFile& file : request.sent) {
      CheckIo(sentList_.WriteLine(file.entry), kSentListName);
    }
  }

  // The period's files must be on disk before the stamp passes over their
  // lines: a full disk found only at a close, or a crash, would lose that
  // period's counters or report.
  void Commit() {
    CommitHistory();
    if (reportText_.IsOpen()) {
      CheckIo(reportText_.Commit(), kReportName);
      CheckIo(reportText_.Close(), kReportName);
    }
    if (sentList_.IsOpen()) CheckIo(sentList_.Commit(), kSentListName);
  }
  void CloseSentList() {
    if (sentList_.IsOpen()) CheckIo(sentList_.Close(), kSentListName);
  }
  // What made the history's file fail; kOk when it is whole or not kept.
  platform::DosError historyError() const { return historyError_; }

  // For a log that is missing: the files made go.
  void Remove() {
    for (auto [writer, name] : {std::pair{&sentList_, kSentListName},
                                std::pair{&reportText_, kReportName},
                                std::pair{&history_, kHistoryStageName}}) {
      if (!writer->IsOpen()) continue;
      CheckIo(writer->Close(), name);
      CheckIo(env_.Delete(name), name);
    }
  }
 private:
  void CommitHistory() {
    if (!history_.IsOpen()) return;
    platform::DosError code = staged_.error();
    if (code == platform::kOk) code = history_.Commit();
    if (code == platform::kOk) code = history_.Close();
    if (code == platform::kOk) return;
    historyError_ = code;
    history_.Discard();
    env_.Delete(kHistoryStageName);
  }

  platform::Env& env_;
  platform::TextWriter sentList_;
  platform::TextWriter reportText_;
  platform::TextWriter history_;
  report::ReportWriter report_;
  history::StagedRequestWriter staged_;
  platform::DosError historyError_ = platform::kOk;
};

// Where the scan starts: the run's chosen start date, read as an old stamp
// file of that time would be, or the stamp file's point; nothing for a
// first run.
std::optional<logscan::ResumePoint> SavedPoint(config::RunState& run, const std::string& name) {
  if (run.since) return logscan::ResumePoint{*run.since, std::nullopt};
  logscan::ResumePoint saved;
  if (!logscan::ReadResumePoint(run.env, name, &saved)) return std::nullopt;
  return saved;
}

[[noreturn]] void EndForMissingLog(platform::Env& env, console::Console& console,
                                   RunNotes& notes, const std::string& log, WorkFiles& files) {
  notes.Failed("error accessing log file " + log +
               platform::WhereAndWhy(env, log, platform::kFileNotFound));
  console.WriteCentred(10, console.roles().label, console.roles().background,
                       "Error accessing Log file");
  files.Remove();
  console.RestoreCursor();
  platform::EndRun(kLogMissingCode);
}

}  // namespace

std::optional<logscan::ScanResult> ScanMailerLog(
    config::RunState& run, console::Console& console, RunNotes& notes,
    const std::function<void(const std::optional<logscan::ResumePoint>& from,
                             const logscan::ResumePoint& point,
                             const logscan::ScanResult& found)>& beginPeriod) {
  const report::Mailer* mailer = report::MailerNamed(run.config.MailerName);
  if (mailer == nullptr) {
    notes.Done("no log scanned: the mailer name \"" + run.config.MailerName +
               "\" is neither FRONTDOOR nor INTERMAIL");
    return std::nullopt;
  }
  platform::Env& env = run.env;
  const std::string& log = run.config.MailerLogPath;
  notes.Step("scanning the mailer log " + log);
  console.HideCursor();
  const bool keepSentList = run.config.UpdateFilesBbs == 1;
  WorkFiles files(env, *mailer, keepSentList, run.config.SendReport == 1, !run.history.empty());
  const std::string stampName = logscan::ResumeStampName(run.configFileName);
  ProgressDots dots(console);
  std::optional<logscan::ResumePoint> from;
  const std::optional<logscan::ScanResult> scanned = logscan::ScanLog(
      env, mailer->scanner, log, kWorkCopyName,
      [&] { return from = SavedPoint(run, stampName); }, files, dots);
  if (!scanned) EndForMissingLog(env, console, notes, log, files);
  files.Commit();
  if (const platform::DosError code = files.historyError()) {
    notes.Warn("the requests of this period are not recorded in the history " + run.history +
               ": " + kHistoryStageName + platform::WhereAndWhy(env, kHistoryStageName, code) +
               "; quorvane-stats import can bring them in from the log");
  }
  const logscan::ResumePoint point{util::PackedNow(env), scanned->last};
  beginPeriod(from, point, *scanned);
  logscan::WriteResumePoint(env, stampName, point);
  CheckIo(env.Delete(kWorkCopyName), kWorkCopyName);
  files.CloseSentList();
  notes.Done(std::string("scanned ") + mailer->logKind + " log " + log + ": " +
             util::Counted(scanned->requests, "request") + ", " +
             util::Counted(scanned->sentFiles, "file") + " sent" +
             (keepSentList ? "" : ", counters not raised (Update FILES.BBS is NO)"));
  return scanned;
}

}  // namespace qv::quorvane
