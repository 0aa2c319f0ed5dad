// The work of periods that the resume stamp has already passed over.
//
// The scan moves the resume stamp before the counters are raised and the
// report is posted; a run that stops after that (killed, a full disk, an
// area that cannot be reached) must not lose the period. Just before the
// stamp moves, the period gets files of its own in the work directory,
// numbered nnnn (0001-9999):
//
//   QVNPnnnn.$$$  its journal
//   QVNSnnnn.$$$  its sent list (QVN.DAT of the scan), until it is raised
//   QVNRnnnn.$$$  its report text (QVNLOG.$$$), until it is posted; then
//                 it becomes QVNLOG.$$$ again, which stays in place
//   QVNHnnnn.$$$  its requests for the history (QVNHIST.$$$), until the
//                 history has them
//
// so that the next scan, of this configuration or of another one sharing
// the directory, never overwrites them. The journal names the
// configuration (its full path) and the area: only a run of that
// configuration finishes the period, oldest first, before it scans a new
// one. Each step that is done is appended to the journal, and so is each
// unique file the period's steps create, before it exists, so that the
// next run finishes exactly what is left and removes what a stopped run
// left behind.
//
// A journal is a text of records, one per line, each appended in one write
// and forced to disk; a record cut short by a crash (no line end) counts
// as never written. The period's files are work files: only trusted ones
// (Env::CheckTrusted) are read, anything else ends the run by the run-time
// error rule (5) before anything is changed. Runs of one work directory
// never overlap (run_lock.h), so nothing here is shared between processes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filelists/download_counters.h"
#include "logscan/resume_stamp.h"
#include "platform/env.h"
#include "util/dates.h"

namespace qv::quorvane {

// A post under way: part `part` of `parts`, written into `area` under a
// number above `highest` (the area's highest, or the previous part's),
// dated by the packed stamp `now`, marked by the MSGID serial `serial`.
struct PostAttempt {
  int part = 0;
  int parts = 0;
  int32_t highest = 0;
  int32_t now = 0;
  uint32_t serial = 0;
  std::string area;
};

using ListStep = filelists::ListJournal::Step;

// What the journal holds of one list's raise: its last step, and the file
// of the new text noted with it.
struct ListNote {
  ListStep step = ListStep::kNothing;
  std::string temporary;
};

struct PendingPeriod {
  int number = 0;          // nnnn of its files
  std::string config;      // the configuration file's full path
  std::string area;        // the area specification when the period closed
  logscan::ResumePoint point;   // the resume stamp file at the period's end
  bool stamped = false;         // the stamp file holds the point
  bool raiseCounters = false;   // the sent list is to be raised
  bool postReport = false;      // the report is to be posted
  std::string history;          // the history's host path; "" for none
  std::string historyKey;       // what the history knows the period by
  std::string began;            // the scan's start point, "" for none
  bool historyRecorded = false;
  std::set<std::string> temporaries;    // unique files noted before they existed
  std::map<std::string, ListNote> lists;  // by the counter update's key
  int partsPosted = 0;
  int partsTotal = 0;                  // known once the post has begun
  std::optional<PostAttempt> firstAttempt;  // of the parts stored, or of one that may be
  std::optional<PostAttempt> posting;  // begun, not known to be stored
  std::string lastFailure;             // what the last failed post said

  bool PostDone() const { return partsTotal > 0 && partsPosted >= partsTotal; }
  bool PostWaiting() const { return postReport && !PostDone(); }
  bool HistoryWaiting() const { return !history.empty() && !historyRecorded; }
};

// The names of period n's files.
std::string PeriodJournalName(int number);
std::string PeriodSentListName(int number);
std::string PeriodReportName(int number);
std::string PeriodHistoryName(int number);

// The journal of one period, open while the run works on it.
class PeriodJournal {
 public:
  PeriodJournal(platform::Env& env, int number) : env_(env), number_(number) {}
  ~PeriodJournal();
  PeriodJournal(const PeriodJournal&) = delete;
  PeriodJournal& operator=(const PeriodJournal&) = delete;

  // Reads the journal; nothing when its first record never got written
  // (the stamp had not moved: the journal goes). A journal that cannot be
  // read, or that is no trusted file, ends the run (run-time error rule).
  std::optional<PendingPeriod> Load();
  // Starts the journal of a new period with its first record.
  void Begin(const PendingPeriod& period);

  // The stamp file holds the period's point.
  void Stamped();
  void Temporary(const std::string& path);
  void List(const std::string& key, ListStep step, const std::string& temporary = {});
  void Posting(const PostAttempt& attempt);
  void Posted(int part);
  // The part being written is known not to be stored (its write failed).
  void Unstored();
  void Failed(const std::string& why);
  // The history holds the period (its requests file goes with End).
  void HistoryRecorded();

  // The period is done: its report becomes QVNLOG.$$$, its requests for
  // the history and its journal go.
  void End();

  const PendingPeriod& period() const { return period_; }
  int number() const { return number_; }

 private:
  void Append(const std::vector<std::string>& fields);
  void CutTornRecord(uint32_t wholeBytes);

  platform::Env& env_;
  int number_;
  platform::Handle handle_ = platform::kNoHandle;
  PendingPeriod period_;
};

// The periods waiting in the work directory, by configuration.
struct PendingWork {
  std::vector<PendingPeriod> mine;    // of the running configuration, oldest first
  std::vector<PendingPeriod> others;  // of other configurations
};

// Reads every journal of the work directory (each as PeriodJournal::Load
// does), then removes what no journal owns: the files of a period that a
// stopped run was just making. Every file of a period is made sure of
// first: one that is no trusted file ends the run (5) before anything is
// changed.
PendingWork LoadPendingWork(platform::Env& env, const std::string& config);

// Every journal of the work directory as it stands, for a look at the work
// that waits: nothing is cut, checked or removed. A journal that cannot be
// read ends the run by the run-time error rule.
PendingWork ReadPendingWork(platform::Env& env, const std::string& config);

// A number for a new period whose files are all free.
int FreePeriodNumber(platform::Env& env);

}  // namespace qv::quorvane
