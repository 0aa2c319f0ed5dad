// The work of a configuration's periods in the work directory: its
// earlier periods finished, the run's own begun just before the resume
// stamp moves, its counters raised and its report posted, and the period
// ended or left waiting for its area (the files and journals themselves:
// pending_work.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/run_state.h"
#include "console/console.h"
#include "logscan/resume_stamp.h"
#include "quorvane/noting_env.h"
#include "quorvane/pending_work.h"
#include "quorvane/post_step.h"
#include "quorvane/run_notes.h"

namespace qv::quorvane {

class Periods {
 public:
  // `config` is the configuration file's full path, which names its
  // periods; `env` is the run's (run.env).
  Periods(config::RunState& run, NotingEnv& env, console::Console& console, RunNotes& notes,
          std::string config);
  Periods(const Periods&) = delete;
  Periods& operator=(const Periods&) = delete;

  // Reads every journal of the directory; does again the in-place list
  // copies a stopped run began, whichever configuration's; says whose
  // other work waits; finishes this configuration's earlier periods,
  // oldest first. A raise that fails ends the run; a post that fails
  // leaves its period waiting.
  void FinishEarlier();

  // Just before the scan's stamp moves: the scan's work files become the
  // new period's own and its journal begins. A period of no request posts
  // nothing when the run skips empty reports.
  // `from` is where the scan started, for the history.
  void Begin(const std::optional<logscan::ResumePoint>& from, const logscan::ResumePoint& point,
             uint32_t requests);
  // After the scan: the stamp noted as moved, the counters raised, the
  // period recorded in the history, the report posted; the period ends,
  // or waits.
  void FinishOwn();
  // A run that scanned no log (no mailer named) has no period: the steps
  // take the work files as they are.
  void WithoutPeriod();

  // Says how many of this configuration's reports wait, since when, for
  // which area and why.
  void NoteWaiting();
  // The last post of the run that failed, if one did.
  const std::optional<PostFailure>& failure() const { return failure_; }

 private:
  std::optional<PendingPeriod> Finish(const PendingPeriod& pending);
  void MakeSureOfStamp(PeriodJournal& journal);
  void RaiseCounters(const std::string& sentList, filelists::ListJournal* journal);
  bool Post(PeriodJournal& journal, PostShown shown);
  std::string AreaOf(const PendingPeriod& period) const;

  config::RunState& run_;
  NotingEnv& env_;
  console::Console& console_;
  RunNotes& notes_;
  std::string config_;
  std::vector<PendingPeriod> waiting_;
  std::optional<PeriodJournal> own_;
  std::optional<NotingEnv::Scope> noting_;
  std::optional<PostFailure> failure_;
};

}  // namespace qv::quorvane
