/*
 * Reads a SQLite history over connections of its own and can keep it locked from a second process.
 * Each reading or checkpointing call opens the file, does its one job and closes it again. The
 * child process answers over one pipe whether it holds the write transaction, and takes the
 * closing of the other pipe as its order to end.
 */
#include "tests/support/history_rows.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "history/history_db.h"

namespace qv::test {

namespace {

// A NULL column comes back as a null pointer, which std::string must not be given. The text is
// copied because SQLite's pointer does not outlive the next step.
std::string Column(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The child's side: the history opened and a write transaction begun,
// told with one byte (1 for holding), then held until the pipe closes.
int HoldWriteTransaction(const std::string& path, int command, int reply) {
  std::string error;
  const std::unique_ptr<history::HistoryDb> db = history::HistoryDb::Open(path, true, &error);
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at the first
  // write.
  const char holding =
      db && sqlite3_exec(db->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (write(reply, &holding, 1) != 1) return 1;
  char what = 0;
  // No byte is expected here: read returns 0 once the write end is closed. db stays in scope
  // meanwhile, which keeps the transaction open.
  while (read(command, &what, 1) == 1) {
  }
  return 0;
}

}  // namespace

HistoryWriterInChild::HistoryWriterInChild(const std::string& path) {
  int toChild[2], toParent[2];
  if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The child must drop its copy of the command pipe's write end, or its own read would never
    // see the end of the pipe.
    close(toChild[1]);
    close(toParent[0]);
    _exit(HoldWriteTransaction(path, toChild[0], toParent[1]));
  }
  close(toChild[0]);
  // With the parent's write end closed, the read below returns 0 instead of hanging if the child
  // dies without an answer.
  close(toParent[1]);
  command_ = toChild[1];
  char holding = 0;
  holding_ = read(toParent[0], &holding, 1) == 1 && holding == 1;
  close(toParent[0]);
}

void HistoryWriterInChild::Release() {
  if (pid_ <= 0) return;
  // Closing comes before waitpid, since the child ends only when the pipe closes. Setting pid_ to
  // -1 afterwards makes a second call, such as the destructor's, do nothing.
  close(command_);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  holding_ = false;
}

std::vector<std::string> RecordedCalls(const std::string& path) {
  std::vector<std::string> calls;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and it has to be closed too.
    sqlite3_close(db);
    return calls;
  }
  // group_concat over no rows gives NULL, and || with NULL makes the whole line NULL; coalesce
  // keeps such a call's line with an empty field instead.
  const char* sql =
      "SELECT c.at || ' ' || y.address || '|' || y.name || '|' || t.text || '|' || "
      " coalesce((SELECT group_concat(n.name || CASE r.met WHEN 1 THEN '+' ELSE '-' END, ',') "
      "  FROM requested AS r JOIN names AS n ON n.id = r.name "
      "  WHERE r.at = c.at AND r.system = c.system), '') || '|' || "
      " coalesce((SELECT group_concat(n.name || '=' || p.text, ',') FROM "
      "  (SELECT * FROM sent AS s WHERE s.at = c.at AND s.system = c.system ORDER BY s.place) "
      "  AS s JOIN names AS n ON n.id = s.file JOIN texts AS p ON p.id = s.path), '') "
      "FROM calls AS c JOIN systems AS y ON y.id = c.system JOIN texts AS t ON t.id = c.sysop "
      "ORDER BY c.at, y.address";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) calls.push_back(Column(statement, 0));
  }
  // The statement goes first, as sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return calls;
}

void CheckpointHistory(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
}

int64_t HistoryNumber(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t number = -1;
  sqlite3_stmt* statement = nullptr;
  // The chain stops at the first step that fails, so a query without rows gives -1 as well. Only
  // the first column of the first row is read.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    number = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return number;
}

}  // namespace qv::test
