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
#include "report/report_text.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using config::kReportName;
using config::kSentListName;
using config::kWorkCopyName;
using platform::CheckIo;

constexpr int kLogMissingCode = 2;

// The work files the requests go into: the report text (a block each) and
// the sent list (a line per file sent, its entry), each only when the run
// asked for it.
class WorkFiles : public logscan::RequestSink {
 public:
  WorkFiles(platform::Env& env, const report::Mailer& mailer, bool sentList, bool reportText)
      : env_(env), sentList_(env), reportText_(env), report_(reportText_, kReportName, mailer.layout) {
    if (sentList) CheckIo(sentList_.CreateWorkFile(kSentListName), kSentListName);
    if (reportText) CheckIo(reportText_.CreateWorkFile(kReportName), kReportName);
  }

  void Add(const logscan::RequestRecord& request) override {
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
    if (reportText_.IsOpen()) {
      CheckIo(reportText_.Commit(), kReportName);
      CheckIo(reportText_.Close(), kReportName);
    }
    if (sentList_.IsOpen()) CheckIo(sentList_.Commit(), kSentListName);
  }
  void CloseSentList() {
    if (sentList_.IsOpen()) CheckIo(sentList_.Close(), kSentListName);
  }
  // For a log that is missing: the files made go.
  void Remove() {
    for (auto [writer, name] : {std::pair{&sentList_, kSentListName},
                                std::pair{&reportText_, kReportName}}) {
      if (!writer->IsOpen()) continue;
      CheckIo(writer->Close(), name);
      CheckIo(env_.Delete(name), name);
    }
  }
 private:
  platform::Env& env_;
  platform::TextWriter sentList_;
  platform::TextWriter reportText_;
  report::ReportWriter report_;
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
    const std::function<void(const logscan::ResumePoint& point,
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
  WorkFiles files(env, *mailer, keepSentList, run.config.SendReport == 1);
  const std::string stampName = logscan::ResumeStampName(run.configFileName);
  ProgressDots dots(console);
  const std::optional<logscan::ScanResult> scanned =
      logscan::ScanLog(env, mailer->scanner, log, kWorkCopyName,
                       [&] { return SavedPoint(run, stampName); }, files, dots);
  if (!scanned) EndForMissingLog(env, console, notes, log, files);
  files.Commit();
  const logscan::ResumePoint point{util::PackedNow(env), scanned->last};
  beginPeriod(point, *scanned);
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
