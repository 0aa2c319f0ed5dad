/*
 * Moves a finished period's staged requests from their work file into the history database and
 * tells the journal when that is settled. A failure comes back as text from Record and turns into
 * a warning, so the caller sees only whether the period still waits. The journal hears of it after
 * the commit, never before.
 */
#include "quorvane/history_step.h"

#include <cstdio>
#include <random>

#include "history/history_db.h"
#include "history/staged_requests.h"
#include "util/text.h"

namespace qv::quorvane {

namespace {

// Records the staged requests in one transaction; "" when done, else why
// not.
std::string Record(platform::Env& env, const PendingPeriod& period,
                   history::RecordedCounts* counts) {
  std::string error;
  const std::unique_ptr<history::HistoryDb> db =
      history::HistoryDb::Open(period.history, true, &error);
  if (!db) return error;
  history::PeriodRecorder recorder(*db, {period.historyKey, "run", period.began,
                                         history::PeriodTime(period.point.stamp)});
  const std::string staged = PeriodHistoryName(period.number);
  // Reading feeds the recorder as it goes; an error returns before Commit, with the file's name in
  // the reason.
  if (const platform::DosError code = history::ReadStagedRequests(env, staged, recorder)) {
    return staged + platform::WhereAndWhy(env, staged, code);
  }
  if (!recorder.Commit(counts)) return recorder.error();
  return {};
}

}  // namespace

bool RecordPeriodHistory(platform::Env& env, PeriodJournal& journal, RunNotes& notes) {
  const PendingPeriod& period = journal.period();
  if (!period.HistoryWaiting()) return true;
  notes.Step("recording the period in the history");
  // Only a hand can take the file away; the period must still end.
  const std::string staged = PeriodHistoryName(period.number);
  if (!util::FileExists(env, staged)) {
    notes.Warn("the requests of the period of " + util::StampText(period.point.stamp) +
               " for the history are gone (" + staged +
               "); quorvane-stats import can bring them in from the log");
    // Noted as recorded although nothing was stored: without the file no later run could do
    // better, and the period would wait forever.
    journal.HistoryRecorded();
    return true;
  }
  history::RecordedCounts counts;
  if (const std::string why = Record(env, period, &counts); !why.empty()) {
    notes.Warn("the period of " + util::StampText(period.point.stamp) +
               " is not recorded in the history: " + why + "; the next run records it");
    // No RECORDED record is written here, so the journal still shows this work as open.
    return false;
  }
  journal.HistoryRecorded();
  std::string done = counts.periodKnown
                         ? "the period was recorded in the history already"
                         : util::Counted(counts.calls, "call") + " recorded in the history";
  if (counts.skipped != 0) {
    done += " (" + util::Counted(counts.skipped, "call") + " there already)";
  }
  notes.Done(done + ": " + period.history);
  return true;
}

// Two random numbers padded to eight hexadecimal digits each, so 16 characters and the terminator
// fit the 24 bytes.
std::string NewHistoryKey() {
  std::random_device random;
  char key[24];
  std::snprintf(key, sizeof key, "%08X%08X", random(), random());
  return key;
}

}  // namespace qv::quorvane
