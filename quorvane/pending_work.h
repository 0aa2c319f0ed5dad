// The work of a period that the resume stamp has already passed over.
//
// The scan moves the resume stamp before the counters are raised and the
// report is posted; a run that stops after that (killed, a full disk, an
// area that cannot be opened) must not lose the period. Before the stamp
// moves, the run starts a journal next to the work files; the period's sent
// list and report stay in their work files until the journal ends. Each
// step that is done is appended to the journal, so that the next run
// finishes exactly what is left (the remaining lists, then the post)
// before it scans.
//
// The journal is a text of records, one per line, each appended in one
// write and forced to disk; a record cut short by a crash (no line end)
// counts as never written. It is a work file: never opened through a link.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "config/work_files.h"
#include "filelists/download_counters.h"
#include "platform/env.h"
#include "report/post_report.h"
#include "util/dates.h"

namespace qv::quorvane {

using config::kPendingWorkName;

// A post under way: part `part` of `parts`, written into an area whose
// highest number was `highest`, dated by the packed stamp `now`.
struct PostAttempt {
  int part = 0;
  int parts = 0;
  int32_t highest = 0;
  int32_t now = 0;
};

struct PendingPeriod {
  util::PackedStamp stamp = 0;  // the resume stamp at the period's end
  bool raiseCounters = false;   // the sent list is still to be raised
  bool postReport = false;      // the report is still to be posted
  // Lists whose raise is in place, and lists whose replace was about to
  // happen: the list and the temporary file that was to replace it.
  std::set<std::string> listsRaised;
  std::map<std::string, std::string> listsReplacing;
  int partsPosted = 0;
  int32_t postNow = 0;                 // the date of its parts, once begun
  std::optional<PostAttempt> posting;  // begun, not known to be stored
};

class PendingWork {
 public:
  explicit PendingWork(platform::Env& env) : env_(env) {}
  ~PendingWork();
  PendingWork(const PendingWork&) = delete;
  PendingWork& operator=(const PendingWork&) = delete;

  // The period a journal holds; nothing when there is none, or when its
  // first record never got written (the stamp had not moved yet: the
  // journal goes). A journal that cannot be read, or that is a link, ends
  // the run by the run-time error rule. It stays open for the records of
  // the work that finishes it.
  std::optional<PendingPeriod> Load();

  // Starts the journal of a new period (the previous one must be ended).
  void Begin(const PendingPeriod& period);
  void Replacing(const std::string& list, const std::string& temporary);
  void Raised(const std::string& list);
  void Posting(const PostAttempt& attempt);
  void Posted(int part);
  // The period is done: the journal goes.
  void End();

 private:
  void Append(const std::string& record);
  void CutTornRecord(uint32_t wholeBytes);

  platform::Env& env_;
  platform::Handle handle_ = platform::kNoHandle;
};

// The journal as the counter update sees it. A list whose replace was
// about to happen counts as raised when its new file is gone (it became
// the list); when that file is still there the replace never happened:
// the file goes and the list is raised again.
class JournalledLists : public filelists::ListJournal {
 public:
  JournalledLists(PendingWork& journal, platform::Env& env, const PendingPeriod& period)
      : journal_(journal), env_(env), period_(period) {}
  bool IsRaised(const std::string& key, const std::string& list) override;
  void Replacing(const std::string& key, const std::string& temporary) override {
    journal_.Replacing(key, temporary);
  }
  void Raised(const std::string& key) override { journal_.Raised(key); }

 private:
  PendingWork& journal_;
  platform::Env& env_;
  const PendingPeriod& period_;
};

// The journal as the poster sees it.
class JournalledPost : public report::PostProgress {
 public:
  explicit JournalledPost(PendingWork& journal) : journal_(journal) {}
  void Writing(int part, int parts, int32_t highest, int32_t now) override {
    journal_.Posting({part, parts, highest, now});
  }
  void Written(int part) override { journal_.Posted(part); }

 private:
  PendingWork& journal_;
};

// Where the period's post stopped.
report::PostResume ResumeOf(const PendingPeriod& period);

}  // namespace qv::quorvane
