// The history of requests: an SQLite database in a file of the sysop's
// choosing, which every run adds its period to and quorvane-stats reads.
//
// The file is opened in write-ahead-log mode with a busy timeout, so a
// reader beside a run neither blocks it nor sees half a period: a period
// goes in as one transaction. The layout carries its version
// (PRAGMA user_version); an older file is brought up to this program's
// layout in place, one step per version, and a file of a newer layout is
// refused unchanged.
//
// Layout (texts in UTF-8, a period's times as "YYYY-MM-DD HH:MM:SS", a
// call's as the number YYYYMMDDHHMMSS):
//   periods(id, key UNIQUE, source, began, ended, recorded, calls)
//   systems(id, address, name)           each calling system once
//   names(id, name COLLATE NOCASE)       each requested or sent name once
//   texts(id, text)                      each operator's name and path once
//   calls(at, system, period, sysop -> texts, requested, unmet, sent)
//        kept in the order (at, system), which is also what makes a call
//        once; the counts of its names
//   requested(at, system, name, met)     a name asked for
//   sent(file, system, at, place, path -> texts)   a file sent, kept by file
// Each report reads one tree in its own order (the calls by time, the
// unmet names by name and system, the files sent by file and system), so
// that a report over every request recorded is one pass, and a call costs
// few trees to add.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logscan/log_scan.h"
#include "util/dates.h"

struct sqlite3;

namespace qv::history {

// The layout this program writes and reads.
inline constexpr int kLayoutVersion = 1;
// How long a writer waits for another process's transaction, in ms.
inline constexpr int kBusyTimeoutMs = 5000;

// The environment variable that names the history when no --history does.
inline constexpr const char* kHistoryVariable = "QUORVANE_HISTORY";

// The history named by `option` (--history), else by QUORVANE_HISTORY;
// "" for none.
std::string HistoryPath(const std::string& option);

// One open history. Every failure is a text (the file, what SQLite said),
// never an exception.
class HistoryDb {
 public:
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  // Opens the history at host path `path`, making it (and its layout) when
  // `create` and it is not there, and upgrading an older layout. Nothing,
  // with *error, when it cannot be opened, is no history, is of a newer
  // layout, or is locked past the timeout.
  static std::unique_ptr<HistoryDb> Open(const std::string& path, bool create,
                                         std::string* error);

  // Copies the write-ahead log into the file and empties it, after a long
  // import (a failure leaves it for the next checkpoint).
  void CompactLog();

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  // "history PATH: DOING: what SQLite said" for the last failure of this
  // connection.
  std::string Failure(const std::string& doing) const;

 private:
  HistoryDb(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool IsOurs(std::string* error);
  bool UpgradeLayout(std::string* error);

  sqlite3* db_;
  std::string path_;
};

// "2026-12-24 09:05:06": a stamp as a period's time.
std::string PeriodTime(util::PackedStamp stamp);

// What a period is recorded as.
struct PeriodInfo {
  std::string key;     // unique to the period: a second recording of it adds nothing
  std::string source;  // "run" or "import"
  std::string began;   // "YYYY-MM-DD HH:MM:SS", "" when the scan had no start point
  std::string ended;   // "": the period is its calls' (an import), from the first to the last
};

// What a recording added.
struct RecordedCounts {
  bool periodKnown = false;  // the key was recorded already: nothing added
  uint64_t calls = 0;        // calls added
  uint64_t skipped = 0;      // calls already recorded (same time, same system)
  uint64_t unreadable = 0;   // requests whose date or time cannot be read, passed over
  uint64_t first = 0, last = 0;  // the times of the first and last call (YYYYMMDDHHMMSS)
};

// Records one period, in one transaction: the period row, then each call
// handed to Add that the history does not hold yet (a call is its time and
// its system). Nothing is visible to readers before Commit; a recorder
// that goes without Commit adds nothing.
class PeriodRecorder : public logscan::RequestSink {
 public:
  // Begins the transaction; *error and !ok() when it cannot.
  PeriodRecorder(HistoryDb& db, const PeriodInfo& period);
  ~PeriodRecorder() override;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Each request of the period, in the order of the log. After a failure
  // the rest are passed over (the failure stays in error()).
  void Add(const logscan::RequestRecord& request) override;
  // What the calls handed so far came to.
  const RecordedCounts& counts() const { return counts_; }
  // Commits; false (error()) when the transaction failed anywhere.
  bool Commit(RecordedCounts* counts);

 private:
  struct Statements;
  HistoryDb& db_;
  PeriodInfo period_;
  std::unique_ptr<Statements> statements_;
  RecordedCounts counts_;
  std::string error_;
  bool open_ = false;
};

// A request of the log as the history keeps it: the log's date and time
// as one number YYYYMMDDHHMMSS (the two-digit year by the system's rule),
// the system's address apart from its name, each requested name with
// whether a file sent in the call answers it.
struct CallRecord {
  uint64_t at = 0;
  std::string address, system, sysop;
  struct Name {
    std::string name;
    bool met = false;
  };
  std::vector<Name> requested;
  std::vector<logscan::SentFile> sent;
};

// Nothing for a request whose date or time cannot be read.
bool CallOfRequest(const logscan::RequestRecord& request, CallRecord* call);

// Whether a requested name is answered by a file sent in its call: a file
// whose name matches it (DOS wildcards, without case, a name without an
// extension matching any extension), or, for a plain name without
// wildcards and without an extension, a file sent that no requested name
// matches (the mailer's answer to a magic name such as FILES).
void MarkMetNames(CallRecord* call);

}  // namespace qv::history
