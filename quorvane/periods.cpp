#include "quorvane/periods.h"

#include <map>
#include <utility>

#include "config/work_files.h"
#include "filelists/download_counters.h"
#include "history/history_db.h"
#include "logscan/resume_stamp.h"
#include "platform/run_end.h"
#include "quorvane/history_step.h"
#include "report/post_report.h"
#include "report/report_text.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

using platform::CheckIo;
using util::Counted;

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

// The journal as the poster sees it. It also knows whether the part it
// heard of last is not known to be stored: a post that fails then failed
// to write it, and it is not in the area.
class JournalledPost : public report::PostProgress {
 public:
  JournalledPost(PeriodJournal& journal, std::string area)
      : journal_(journal), area_(std::move(area)) {}
  void Writing(int part, int parts, int32_t highest, int32_t now, uint32_t serial) override {
    journal_.Posting({part, parts, highest, now, serial, area_});
    writing_ = true;
  }
  void Written(int part) override {
    journal_.Posted(part);
    writing_ = false;
  }
  bool writing() const { return writing_; }

 private:
  PeriodJournal& journal_;
  std::string area_;
  bool writing_ = false;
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

// Unique files a stopped run of the period made and never renamed or
// deleted: what is still there goes, whatever mode it was given (a temp
// takes the mode of the file it replaces). Deleting unlinks the name only,
// so a name that became a link costs nothing it points at. Only after the
// raise, whose noted new files it settles itself.
void RemoveLeftovers(platform::Env& env, const PendingPeriod& period) {
  for (const std::string& path : period.temporaries) {
    if (platform::IsUniqueName(path.substr(path.find_last_of("\\/") + 1)) &&
        util::FileExists(env, path)) {
      CheckIo(env.Delete(path), path);
    }
  }
}

report::ReportPost ReportPostOf(const config::ConfigRecord& config,
                                const std::string& textFileName, const std::string& area) {
  report::ReportPost post;
  post.senderName = config.SysopName;
  post.senderAddress = config.BbsAddress;
  post.recipientName = config.SysopName;
  post.recipientAddress = config.BbsAddress;
  post.subject = report::kReportSubject;
  post.textFileName = textFileName;
  post.tearLine = report::kTearLine;
  post.originLine = report::OriginLine(config.BbsName, config.BbsAddress);
  post.mailType = "NORMAL";
  post.areaSpec = area;
  return post;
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
    const PendingPeriod& first = *periods.front();
    notes.Warn("the work of another configuration waits in this directory, left to its own "
               "runs: " + config + " (" + Counted(periods.size(), "period") + ", the first of " +
               util::StampText(first.point.stamp) + ", for area " + first.area + ")");
  }
}

}  // namespace

Periods::Periods(config::RunState& run, NotingEnv& env, console::Console& console,
                 RunNotes& notes, std::string config)
    : run_(run), env_(env), console_(console), notes_(notes), config_(std::move(config)) {}

void Periods::FinishEarlier() {
  const PendingWork pending = LoadPendingWork(env_, config_);
  CompleteInterruptedCopies(env_, pending);
  NoteOthersWork(notes_, pending.others);
  if (!pending.mine.empty()) {
    notes_.Done("finishing " + Counted(pending.mine.size(), "earlier period") +
                " of this configuration");
  }
  for (const PendingPeriod& period : pending.mine) {
    if (std::optional<PendingPeriod> left = Finish(period)) waiting_.push_back(*left);
  }
}

// The period as it stands when its report still waits.
std::optional<PendingPeriod> Periods::Finish(const PendingPeriod& pending) {
  PeriodJournal journal(env_, pending.number);
  if (!journal.Load()) return std::nullopt;
  const NotingEnv::Scope noting(env_, journal);
  MakeSureOfStamp(journal);
  const PendingPeriod& period = journal.period();
  if (period.raiseCounters) {
    JournalledLists lists(journal);
    RaiseCounters(PeriodSentListName(period.number), &lists);
  }
  RemoveLeftovers(env_, period);
  const bool recorded = RecordPeriodHistory(env_, journal, notes_);
  if (period.PostWaiting()) {
    if (run_.config.SendReport == 0) {
      notes_.Done("the waiting report of " + util::StampText(period.point.stamp) +
                  " is dropped: Send Report as Message is NO");
    } else if (!Post(journal, PostShown::kEarlierReport)) {
      return period;
    }
  }
  if (recorded) journal.End();
  return std::nullopt;
}

// A period whose run stopped before its stamp moved: the stamp file gets
// its point now. Only then, and never again: a later period's stamp must
// never be moved back.
void Periods::MakeSureOfStamp(PeriodJournal& journal) {
  if (journal.period().stamped) return;
  const std::string name = logscan::ResumeStampName(run_.configFileName);
  logscan::ResumePoint saved;
  if (!logscan::ReadResumePoint(env_, name, &saved) || saved != journal.period().point) {
    logscan::WriteResumePoint(env_, name, journal.period().point);
  }
  journal.Stamped();
}

void Periods::Begin(const std::optional<logscan::ResumePoint>& from,
                    const logscan::ResumePoint& point, uint32_t requests) {
  const int number = FreePeriodNumber(env_);
  PendingPeriod period;
  period.config = config_;
  period.area = run_.config.AreaSpec;
  period.point = point;
  period.raiseCounters = run_.config.UpdateFilesBbs == 1;
  period.postReport = run_.config.SendReport != 0 && !(run_.skipEmpty && requests == 0);
  if (period.raiseCounters) {
    CheckIo(env_.Rename(config::kSentListName, PeriodSentListName(number)),
            config::kSentListName);
  }
  if (period.postReport && util::FileExists(env_, config::kReportName)) {
    CheckIo(env_.Rename(config::kReportName, PeriodReportName(number)), config::kReportName);
  }
  if (!run_.history.empty() && util::FileExists(env_, config::kHistoryStageName)) {
    CheckIo(env_.Rename(config::kHistoryStageName, PeriodHistoryName(number)),
            config::kHistoryStageName);
    period.history = run_.history;
    period.historyKey = NewHistoryKey();
    if (from) period.began = history::PeriodTime(from->stamp);
  }
  own_.emplace(env_, number);
  own_->Begin(period);
  noting_.emplace(env_, *own_);
}

void Periods::FinishOwn() {
  own_->Stamped();
  const PendingPeriod& period = own_->period();
  if (period.raiseCounters) {
    JournalledLists lists(*own_);
    RaiseCounters(PeriodSentListName(own_->number()), &lists);
  }
  const bool recorded = RecordPeriodHistory(env_, *own_, notes_);
  bool posted = true;
  if (period.postReport) {
    posted = Post(*own_, PostShown::kOwnReport);
  } else if (run_.config.SendReport == 0) {
    notes_.Done("no report posted (Send Report as Message is NO)");
  } else {
    notes_.Done("no report posted: the period has no request (--skip-empty)");
  }
  noting_.reset();
  if (!posted) {
    waiting_.push_back(own_->period());
  } else if (recorded) {
    own_->End();
  }
}

void Periods::WithoutPeriod() {
  if (run_.config.UpdateFilesBbs == 1) RaiseCounters(config::kSentListName, nullptr);
  if (run_.config.SendReport == 0) return;
  notes_.Step("posting the report");
  const report::ReportPost post =
      ReportPostOf(run_.config, config::kReportName, run_.config.AreaSpec);
  if (std::optional<PostFailure> failure =
          PostAndShowReport(env_, console_, post, notes_, PostShown::kOwnReport)) {
    failure_ = failure;
  }
}

void Periods::RaiseCounters(const std::string& sentList, filelists::ListJournal* journal) {
  notes_.Step("raising the download counters");
  const filelists::CounterSummary summary =
      filelists::UpdateDownloadCounters(env_, sentList, journal);
  std::string text = Counted(summary.raised, "download counter") + " raised in " +
                     Counted(summary.lists, "list");
  if (!summary.listsNotFound.empty()) {
    text += "; " + Counted(summary.listsNotFound.size(), "list") + " not found";
    const char* before = ": ";
    for (const std::string& list : summary.listsNotFound) {
      text += before + list + platform::WhereAndWhy(env_, list, platform::kFileNotFound);
      before = "; ";
    }
  }
  notes_.Done(text);
}

// Posts the period's report, resumed where a stopped run left it. A post
// that fails is noted in the journal, which keeps the report for the next
// run; the failure is the run's.
bool Periods::Post(PeriodJournal& journal, PostShown shown) {
  notes_.Step("posting the report");
  const std::string area = AreaOf(journal.period());
  const report::ReportPost post =
      ReportPostOf(run_.config, PeriodReportName(journal.number()), area);
  JournalledPost progress(journal, area);
  const report::PostResume resume = ResumeOf(journal.period());
  const std::optional<PostFailure> failure =
      PostAndShowReport(env_, console_, post, notes_, shown, &progress, &resume);
  if (!failure) return true;
  if (progress.writing()) journal.Unstored();
  journal.Failed(failure->why);
  failure_ = failure;
  return false;
}

// A post that may have stored a part goes on in the area that holds it;
// any other goes to the area the configuration names now.
std::string Periods::AreaOf(const PendingPeriod& period) const {
  return period.firstAttempt ? period.firstAttempt->area : run_.config.AreaSpec;
}

void Periods::NoteWaiting() {
  if (waiting_.empty()) return;
  const PendingPeriod& oldest = waiting_.front();
  const std::string why = oldest.lastFailure.empty() ? "its post failed" : oldest.lastFailure;
  notes_.Warn(Counted(waiting_.size(), "report") + " of this configuration wait" +
              (waiting_.size() == 1 ? "s" : "") + " to be posted to area " + AreaOf(oldest) +
              ", the oldest since " + util::StampText(oldest.point.stamp) + ": " + why +
              "; each run tries again");
}

}  // namespace qv::quorvane
