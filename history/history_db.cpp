#include "history/history_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qv::history {

namespace {

// The layout's steps: step i brings a file of version i to version i + 1.
const char* const kLayoutSteps[kLayoutVersion] = {
    R"(CREATE TABLE periods(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE,
         source TEXT NOT NULL, began TEXT NOT NULL, ended TEXT NOT NULL,
         recorded TEXT NOT NULL, calls INTEGER NOT NULL DEFAULT 0);
       CREATE TABLE systems(id INTEGER PRIMARY KEY, address TEXT NOT NULL, name TEXT NOT NULL,
         UNIQUE(address, name));
       CREATE TABLE names(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);
       CREATE TABLE texts(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE);
       CREATE TABLE calls(at INTEGER NOT NULL, system INTEGER NOT NULL,
         period INTEGER NOT NULL, sysop INTEGER NOT NULL, requested INTEGER NOT NULL,
         unmet INTEGER NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY(at, system)) WITHOUT ROWID;
       CREATE TABLE requested(at INTEGER NOT NULL, system INTEGER NOT NULL,
         name INTEGER NOT NULL, met INTEGER NOT NULL);
       CREATE TABLE sent(file INTEGER NOT NULL, system INTEGER NOT NULL, at INTEGER NOT NULL,
         place INTEGER NOT NULL, path INTEGER NOT NULL, PRIMARY KEY(file, system, at, place))
         WITHOUT ROWID;
       CREATE INDEX unmet_by_name ON requested(name, system, at) WHERE met = 0;)",
};

// One integer a statement returns, such as a pragma's value.
bool QueryNumber(sqlite3* db, const char* sql, int64_t* value) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  const int step = sqlite3_step(statement);
  if (step == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return step == SQLITE_ROW;
}

}  // namespace

std::string PeriodTime(util::PackedStamp stamp) {
  const util::DateTimeRecord t = util::UnpackStamp(stamp);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  return text;
}

std::string HistoryPath(const std::string& option) {
  if (!option.empty()) return option;
  const char* named = std::getenv(kHistoryVariable);
  return named != nullptr ? named : "";
}

HistoryDb::~HistoryDb() { sqlite3_close(db_); }

void HistoryDb::CompactLog() {
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

std::string HistoryDb::Failure(const std::string& doing) const {
  return "history " + path_ + ": " + doing + ": " + sqlite3_errmsg(db_);
}

std::unique_ptr<HistoryDb> HistoryDb::Open(const std::string& path, bool create,
                                           std::string* error) {
  std::error_code ignored;
  if (!create && !std::filesystem::exists(path, ignored)) {
    *error = "no history at " + path;
    return nullptr;
  }
  sqlite3* db = nullptr;
  // One connection is used by one thread.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  const int opened = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  std::unique_ptr<HistoryDb> history(new HistoryDb(db, path));
  if (opened != SQLITE_OK) {
    *error = db != nullptr ? history->Failure("cannot open it")
                           : "history " + path + ": cannot open it: out of memory";
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (!history->IsOurs(error)) return nullptr;
  // Each commit forced to disk: a run notes its period recorded only
  // after the commit, so the commit must outlast a crash.
  // A log grown by a long import is cut back once it has been copied.
  if (sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                   "PRAGMA journal_size_limit=4194304;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = history->Failure("cannot open it");
    return nullptr;
  }
  // The write-ahead log stays between runs and is copied into the file
  // as it grows (every 1000 pages), not at each close: a run's recording
  // costs one forced write, not three.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (!history->UpgradeLayout(error)) return nullptr;
  return history;
}

// Read only, before anything is written: a file of a newer layout or of
// another program is left exactly as it is.
bool HistoryDb::IsOurs(std::string* error) {
  int64_t version = 0;
  int64_t tables = 0;
  if (!QueryNumber(db_, "PRAGMA user_version", &version) ||
      !QueryNumber(db_, "SELECT count(*) FROM sqlite_master", &tables)) {
    *error = Failure("cannot open it");
    return false;
  }
  if (version > kLayoutVersion) {
    *error = "history " + path_ + ": its layout " + std::to_string(version) +
             " is newer than this program's (" + std::to_string(kLayoutVersion) +
             "); it is left as it is";
    return false;
  }
  if (version == 0 && tables != 0) {
    *error = "history " + path_ + ": is a database of something else; it is left as it is";
    return false;
  }
  return true;
}

// Under a write lock, so two programs opening an old file upgrade it once.
bool HistoryDb::UpgradeLayout(std::string* error) {
  int64_t version = 0;
  if (!QueryNumber(db_, "PRAGMA user_version", &version)) {
    *error = Failure("cannot read its layout");
    return false;
  }
  if (version == kLayoutVersion) return true;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = Failure("cannot upgrade its layout");
    return false;
  }
  bool done = QueryNumber(db_, "PRAGMA user_version", &version) && version <= kLayoutVersion;
  for (int64_t step = version; done && step < kLayoutVersion; ++step) {
    done = sqlite3_exec(db_, kLayoutSteps[step], nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  const std::string setVersion = "PRAGMA user_version=" + std::to_string(kLayoutVersion);
  done = done && sqlite3_exec(db_, setVersion.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!done) {
    *error = Failure("cannot upgrade its layout");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return done;
}

}  // namespace qv::history
