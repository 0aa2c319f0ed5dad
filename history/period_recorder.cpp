/*
 * Writes the calls of one period into the SQLite history as a single transaction, so that a period
 * is recorded whole or not at all. The constructor begins the transaction and looks the period up
 * by its key; Add turns a call's texts into row ids and stores its rows; Commit sets the final
 * count and times and ends the transaction. The first error is kept: Add then does nothing and
 * Commit fails. A period already in the history makes Add pass over its calls. Destruction without
 * a successful Commit rolls back.
 */
#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include "history/history_db.h"
#include "util/text.h"

namespace qv::history {

namespace {

// A prepared statement, reset for each use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A statement that fails to prepare stays null and raises nothing; ok() has to be asked before
    // it is used.
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  // The text must stay until the statement has run.
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
    return *this;
  }
  Statement& Bind(int index, int64_t number) {
    sqlite3_bind_int64(statement_, index, number);
    return *this;
  }
  // Runs it: SQLITE_ROW (the row's first column in *first) or SQLITE_DONE
  // when it went well. Every use binds every parameter again.
  int Run(int64_t* first = nullptr) {
    const int step = sqlite3_step(statement_);
    // The column has to be read before the reset, which discards the row.
    if (step == SQLITE_ROW && first != nullptr) *first = sqlite3_column_int64(statement_, 0);
    sqlite3_reset(statement_);
    return step;
  }
  bool Done() { return Run() == SQLITE_DONE; }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A negative cache_size counts KiB instead of pages: 65536 KiB is 64 MiB.
constexpr const char* kRecordingCache = "PRAGMA cache_size=-65536";  // KiB

bool Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// "2026-12-21 09:47:11" of 20261221094711; "" for none.
std::string CallTimeText(uint64_t at) {
  if (at == 0) return {};
  const std::string d = std::to_string(at);
  // The cuts are at fixed positions, so `at` must have all 14 digits; in the example, characters 8
  // and 9 are the hour, 09.
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + " " + d.substr(8, 2) +
         ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
}

int64_t UnmetCount(const CallRecord& call) {
  int64_t unmet = 0;
  for (const CallRecord::Name& name : call.requested) unmet += name.met ? 0 : 1;
  return unmet;
}

}  // namespace

struct PeriodRecorder::Statements {
  explicit Statements(sqlite3* db)
      : findPeriod(db, "SELECT id FROM periods WHERE key = ?1"),
        addPeriod(db,
                  "INSERT INTO periods(key, source, began, ended, recorded) "
                  "VALUES(?1, ?2, ?3, ?4, datetime('now', 'localtime'))"),
        countCalls(db, "UPDATE periods SET calls = ?2, began = ?3, ended = ?4 WHERE id = ?1"),
        addSystem(db, "INSERT OR IGNORE INTO systems(address, name) VALUES(?1, ?2)"),
        findSystem(db, "SELECT id FROM systems WHERE address = ?1 AND name = ?2"),
        addName(db, "INSERT OR IGNORE INTO names(name) VALUES(?1)"),
        findName(db, "SELECT id FROM names WHERE name = ?1"),
        addText(db, "INSERT OR IGNORE INTO texts(text) VALUES(?1)"),
        findText(db, "SELECT id FROM texts WHERE text = ?1"),
        addCall(db,
                "INSERT OR IGNORE INTO calls(at, system, period, sysop, requested, unmet, sent) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
        addRequested(db,
                     "INSERT INTO requested(at, system, name, met) VALUES(?1, ?2, ?3, ?4)"),
        addSent(db,
                "INSERT INTO sent(file, system, at, place, path) VALUES(?1, ?2, ?3, ?4, ?5)") {}

  // A statement added to the struct belongs in this list too, or its failure to prepare goes
  // unnoticed.
  bool ok() const {
    for (const Statement* s :
         {&findPeriod, &addPeriod, &countCalls, &addSystem, &findSystem, &addName, &findName,
          &addText, &findText, &addCall, &addRequested, &addSent}) {
      if (!s->ok()) return false;
    }
    return true;
  }

  Statement findPeriod, addPeriod, countCalls, addSystem, findSystem, addName, findName, addText,
      findText, addCall, addRequested, addSent;
  // Row id of the period being recorded, stored with each call; it stays 0 when the period was
  // already known.
  int64_t period = 0;
  // The ids of the systems, names and texts met so far, so that a long
  // import asks for each once.
  std::unordered_map<std::string, int64_t> systems, names, texts;
};

PeriodRecorder::PeriodRecorder(HistoryDb& db, const PeriodInfo& period)
    : db_(db), period_(period) {
  sqlite3* handle = db.handle();
  // The indexes take calls in the order of time, not of their keys: a long
  // import needs more of them in memory than a report.
  Execute(handle, kRecordingCache);
  // IMMEDIATE takes the write lock here and not at the first insert, so a competing writer shows
  // up before any work is done.
  if (!Execute(handle, "BEGIN IMMEDIATE")) {
    error_ = db.Failure("cannot begin recording");
    return;
  }
  open_ = true;
  statements_ = std::make_unique<Statements>(handle);
  Statements& s = *statements_;
  int64_t known = 0;
  // A failed preparation becomes SQLITE_ERROR, neither a row nor an end, and so reaches the error
  // branch without trying the insert.
  const int found = s.ok() ? s.findPeriod.Bind(1, period.key).Run(&known) : SQLITE_ERROR;
  if (found == SQLITE_ROW) {
    counts_.periodKnown = true;
  } else if (found != SQLITE_DONE || !s.addPeriod.Bind(1, period.key)
                                          .Bind(2, period.source)
                                          .Bind(3, period.began)
                                          .Bind(4, period.ended)
                                          .Done()) {
    error_ = db.Failure("cannot record the period");
  } else {
    // Has to follow the insert directly: the next insert on this connection changes the value.
    s.period = sqlite3_last_insert_rowid(handle);
  }
}

PeriodRecorder::~PeriodRecorder() {
  statements_.reset();
  if (open_) Execute(db_.handle(), "ROLLBACK");
}

void PeriodRecorder::Add(const logscan::RequestRecord& request) {
  if (!error_.empty() || counts_.periodKnown) return;
  CallRecord call;
  if (!CallOfRequest(request, &call)) {
    ++counts_.unreadable;
    return;
  }
  // 0 stands for no call yet, so std::min cannot start from it. Both bounds also take in calls
  // skipped further down as already recorded.
  counts_.first = counts_.first == 0 ? call.at : std::min(counts_.first, call.at);
  counts_.last = std::max(counts_.last, call.at);
  Statements& s = *statements_;
  // The id of a system or name, added when it is new (most are not: it is
  // looked for first).
  auto idOf = [&](std::unordered_map<std::string, int64_t>& cache, Statement& add,
                  Statement& find, const std::string& key, const std::string& first,
                  const std::string* second) {
    if (const auto known = cache.find(key); known != cache.end()) return known->second;
    const auto bind = [&](Statement& statement) -> Statement& {
      statement.Bind(1, first);
      if (second != nullptr) statement.Bind(2, *second);
      return statement;
    };
    int64_t id = 0;
    int found = bind(find).Run(&id);
    // The id is looked up again after the insert because INSERT OR IGNORE may add no row, and the
    // last insert id would then belong to another row.
    if (found == SQLITE_DONE) found = bind(add).Done() ? bind(find).Run(&id) : SQLITE_ERROR;
    // 0 tells the caller of a failure and is not cached.
    if (found != SQLITE_ROW) return int64_t{0};
    return cache[key] = id;
  };
  auto nameId = [&](const std::string& name) {
    // Only the cache key is upper-cased: once "Readme.txt" has its id, "README.TXT" gets the same
    // one without a query.
    return idOf(s.names, s.addName, s.findName, util::UpperCase(name), name, nullptr);
  };
  auto textId = [&](const std::string& text) {
    return idOf(s.texts, s.addText, s.findText, text, text, nullptr);
  };
  // The newline keeps the two parts of the cache key apart: without it, "1:2/3" with "4x" and
  // "1:2/34" with "x" would share one id.
  const int64_t system = idOf(s.systems, s.addSystem, s.findSystem,
                              call.address + '\n' + call.system, call.address, &call.system);
  const int64_t sysop = textId(call.sysop);
  const auto at = static_cast<int64_t>(call.at);
  if (system == 0 || sysop == 0 ||
      !s.addCall.Bind(1, at)
           .Bind(2, system)
           .Bind(3, s.period)
           .Bind(4, sysop)
           .Bind(5, static_cast<int64_t>(call.requested.size()))
           .Bind(6, UnmetCount(call))
           .Bind(7, static_cast<int64_t>(call.sent.size()))
           .Done()) {
    error_ = db_.Failure("cannot record a call");
    return;
  }
  // An ignored insert also ends in SQLITE_DONE, so only the change count tells that the call was
  // there already. It must be read before the inserts below replace it.
  if (sqlite3_changes(db_.handle()) == 0) {
    ++counts_.skipped;
    return;
  }
  bool done = true;
  for (const CallRecord::Name& name : call.requested) {
    const int64_t nameKey = nameId(name.name);
    // After one failure `done` stops all further row inserts of this call, and the error is set
    // once, after both loops.
    done = done && nameKey != 0 &&
           s.addRequested.Bind(1, at).Bind(2, system).Bind(3, nameKey).Bind(4, name.met ? 1 : 0)
               .Done();
  }
  int64_t place = 0;
  for (const logscan::SentFile& file : call.sent) {
    const int64_t fileKey = nameId(file.name);
    const int64_t path = textId(file.entry);
    done = done && fileKey != 0 && path != 0 &&
           s.addSent.Bind(1, fileKey).Bind(2, system).Bind(3, at).Bind(4, ++place)
               .Bind(5, path).Done();
  }
  if (!done) {
    error_ = db_.Failure("cannot record a call");
    return;
  }
  ++counts_.calls;
}

bool PeriodRecorder::Commit(RecordedCounts* counts) {
  // Without a given end, both times come from the calls read; if there were none, both texts are
  // empty.
  if (period_.ended.empty()) {
    period_.began = CallTimeText(counts_.first);
    period_.ended = CallTimeText(counts_.last);
  }
  // The period's row was inserted before any call was seen. error_ is tested first because
  // statements_ is null when BEGIN failed.
  if (error_.empty() && !counts_.periodKnown &&
      !statements_->countCalls.Bind(1, statements_->period)
           .Bind(2, static_cast<int64_t>(counts_.calls))
           .Bind(3, period_.began)
           .Bind(4, period_.ended)
           .Done()) {
    error_ = db_.Failure("cannot record the period");
  }
  // The statements are gone from here on, so a successful Commit must be the last call made on the
  // recorder.
  statements_.reset();
  if (error_.empty() && !Execute(db_.handle(), "COMMIT")) {
    error_ = db_.Failure("cannot commit the period");
  }
  if (!error_.empty()) return false;
  // Calls off the destructor's rollback; a failed COMMIT leaves it in force.
  open_ = false;
  *counts = counts_;
  return true;
}

}  // namespace qv::history
