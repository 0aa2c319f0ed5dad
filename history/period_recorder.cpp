#include <sqlite3.h>

#include <unordered_map>

#include "history/history_db.h"
#include "util/text.h"

namespace qv::history {

namespace {

// A prepared statement, reset for each use.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, int64_t number) {
    sqlite3_bind_int64(statement_, index, number);
    return *this;
  }
  // Runs it: SQLITE_ROW (the row's first column in *first) or SQLITE_DONE
  // when it went well.
  int Run(int64_t* first = nullptr) {
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_ROW && first != nullptr) *first = sqlite3_column_int64(statement_, 0);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return step;
  }
  bool Done() { return Run() == SQLITE_DONE; }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

bool Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

struct PeriodRecorder::Statements {
  explicit Statements(sqlite3* db)
      : findPeriod(db, "SELECT id FROM periods WHERE key = ?1"),
        addPeriod(db,
                  "INSERT INTO periods(key, source, began, ended, recorded) "
                  "VALUES(?1, ?2, ?3, ?4, datetime('now', 'localtime'))"),
        countCalls(db, "UPDATE periods SET calls = ?2 WHERE id = ?1"),
        addSystem(db, "INSERT OR IGNORE INTO systems(address, name) VALUES(?1, ?2)"),
        findSystem(db, "SELECT id FROM systems WHERE address = ?1 AND name = ?2"),
        addName(db, "INSERT OR IGNORE INTO names(name) VALUES(?1)"),
        findName(db, "SELECT id FROM names WHERE name = ?1"),
        addCall(db,
                "INSERT OR IGNORE INTO calls(period, day, at, system, sysop) "
                "VALUES(?1, ?2, ?3, ?4, ?5)"),
        addRequested(db,
                     "INSERT INTO requested(call, day, system, name, met) "
                     "VALUES(?1, ?2, ?3, ?4, ?5)"),
        addSent(db,
                "INSERT INTO sent(call, day, system, file, path) VALUES(?1, ?2, ?3, ?4, ?5)") {}

  bool ok() const {
    for (const Statement* s : {&findPeriod, &addPeriod, &countCalls, &addSystem, &findSystem,
                               &addName, &findName, &addCall, &addRequested, &addSent}) {
      if (!s->ok()) return false;
    }
    return true;
  }

  Statement findPeriod, addPeriod, countCalls, addSystem, findSystem, addName, findName, addCall,
      addRequested, addSent;
  int64_t period = 0;
  // The ids of the systems and names met so far, so that a long import
  // asks for each once.
  std::unordered_map<std::string, int64_t> systems, names;
};

PeriodRecorder::PeriodRecorder(HistoryDb& db, const PeriodInfo& period) : db_(db) {
  sqlite3* handle = db.handle();
  if (!Execute(handle, "BEGIN IMMEDIATE")) {
    error_ = db.Failure("cannot begin recording");
    return;
  }
  open_ = true;
  statements_ = std::make_unique<Statements>(handle);
  Statements& s = *statements_;
  int64_t known = 0;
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
  if (!CallOfRequest(request, &call)) return;
  Statements& s = *statements_;
  // The id of a system or name, added when it is new.
  auto idOf = [&](std::unordered_map<std::string, int64_t>& cache, Statement& add,
                  Statement& find, const std::string& key, const std::string& first,
                  const std::string* second) {
    if (const auto known = cache.find(key); known != cache.end()) return known->second;
    int64_t id = 0;
    add.Bind(1, first);
    find.Bind(1, first);
    if (second != nullptr) {
      add.Bind(2, *second);
      find.Bind(2, *second);
    }
    if (!add.Done() || find.Run(&id) != SQLITE_ROW) return int64_t{0};
    return cache[key] = id;
  };
  auto nameId = [&](const std::string& name) {
    return idOf(s.names, s.addName, s.findName, util::UpperCase(name), name, nullptr);
  };
  const int64_t system = idOf(s.systems, s.addSystem, s.findSystem,
                              call.address + '\n' + call.system, call.address, &call.system);
  if (system == 0 || !s.addCall.Bind(1, s.period)
                         .Bind(2, call.day)
                         .Bind(3, call.at)
                         .Bind(4, system)
                         .Bind(5, call.sysop)
                         .Done()) {
    error_ = db_.Failure("cannot record a call");
    return;
  }
  if (sqlite3_changes(db_.handle()) == 0) {
    ++counts_.skipped;
    return;
  }
  const int64_t id = sqlite3_last_insert_rowid(db_.handle());
  bool done = true;
  for (const CallRecord::Name& name : call.requested) {
    const int64_t nameKey = nameId(name.name);
    done = done && nameKey != 0 &&
           s.addRequested.Bind(1, id).Bind(2, call.day).Bind(3, system).Bind(4, nameKey)
               .Bind(5, name.met ? 1 : 0).Done();
  }
  for (const logscan::SentFile& file : call.sent) {
    const int64_t fileKey = nameId(file.name);
    done = done && fileKey != 0 &&
           s.addSent.Bind(1, id).Bind(2, call.day).Bind(3, system).Bind(4, fileKey)
               .Bind(5, file.entry).Done();
  }
  if (!done) {
    error_ = db_.Failure("cannot record a call");
    return;
  }
  ++counts_.calls;
}

bool PeriodRecorder::Commit(RecordedCounts* counts) {
  if (error_.empty() && !counts_.periodKnown &&
      !statements_->countCalls.Bind(1, statements_->period)
           .Bind(2, static_cast<int64_t>(counts_.calls))
           .Done()) {
    error_ = db_.Failure("cannot record the period");
  }
  statements_.reset();
  if (error_.empty() && !Execute(db_.handle(), "COMMIT")) {
    error_ = db_.Failure("cannot commit the period");
  }
  if (!error_.empty()) return false;
  open_ = false;
  *counts = counts_;
  return true;
}

}  // namespace qv::history
