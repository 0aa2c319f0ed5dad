#include "history/history_reports.h"

#include <sqlite3.h>

#include <functional>

namespace qv::history {

namespace {

constexpr int64_t kFirstDay = 0;
constexpr int64_t kLastDay = INT64_MAX;

// Runs `sql` with the range's days as ?1 and ?2 and `limit` as ?3 (-1 for
// all), handing each row to `row`.
bool EachRow(HistoryDb& db, const char* sql, const DayRange& range, size_t limit,
             const std::function<void(sqlite3_stmt*)>& row, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    *error = db.Failure("cannot read it");
    return false;
  }
  sqlite3_bind_int64(statement, 1, range.first ? *range.first : kFirstDay);
  sqlite3_bind_int64(statement, 2, range.last ? *range.last : kLastDay);
  sqlite3_bind_int64(statement, 3, limit == 0 ? -1 : static_cast<int64_t>(limit));
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
  sqlite3_finalize(statement);
  if (step != SQLITE_DONE) *error = db.Failure("cannot read it");
  return step == SQLITE_DONE;
}

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

uint64_t Count(sqlite3_stmt* statement, int column) {
  return static_cast<uint64_t>(sqlite3_column_int64(statement, column));
}

}  // namespace

bool TopFiles(HistoryDb& db, const DayRange& range, size_t limit, std::vector<FileCount>* rows,
              std::string* error) {
  rows->clear();
  return EachRow(db,
                 "SELECT n.name, c.sent, c.systems FROM "
                 "(SELECT file, count(*) AS sent, count(DISTINCT system) AS systems FROM sent "
                 " WHERE day BETWEEN ?1 AND ?2 GROUP BY file) AS c "
                 "JOIN names AS n ON n.id = c.file ORDER BY c.sent DESC, n.name LIMIT ?3",
                 range, limit,
                 [&](sqlite3_stmt* s) { rows->push_back({Text(s, 0), Count(s, 1), Count(s, 2)}); },
                 error);
}

bool TopSystems(HistoryDb& db, const DayRange& range, size_t limit,
                std::vector<SystemCount>* rows, std::string* error) {
  rows->clear();
  return EachRow(
      db,
      "SELECT y.address, y.name, c.calls, "
      " (SELECT count(*) FROM requested AS r WHERE r.system = c.system "
      "  AND r.day BETWEEN ?1 AND ?2), "
      " (SELECT count(*) FROM sent AS s WHERE s.system = c.system "
      "  AND s.day BETWEEN ?1 AND ?2) FROM "
      "(SELECT system, count(*) AS calls FROM calls WHERE day BETWEEN ?1 AND ?2 "
      " GROUP BY system) AS c JOIN systems AS y ON y.id = c.system "
      "ORDER BY c.calls DESC, y.address, y.name LIMIT ?3",
      range, limit,
      [&](sqlite3_stmt* s) {
        rows->push_back({Text(s, 0), Text(s, 1), Count(s, 2), Count(s, 3), Count(s, 4)});
      },
      error);
}

bool UnmetNames(HistoryDb& db, const DayRange& range, size_t limit, std::vector<UnmetName>* rows,
                std::string* error) {
  rows->clear();
  return EachRow(db,
                 "SELECT n.name, c.times, c.systems FROM "
                 "(SELECT name, count(*) AS times, count(DISTINCT system) AS systems "
                 " FROM requested WHERE day BETWEEN ?1 AND ?2 AND met = 0 GROUP BY name) AS c "
                 "JOIN names AS n ON n.id = c.name ORDER BY c.times DESC, n.name LIMIT ?3",
                 range, limit,
                 [&](sqlite3_stmt* s) { rows->push_back({Text(s, 0), Count(s, 1), Count(s, 2)}); },
                 error);
}

bool DailyCounts(HistoryDb& db, const DayRange& range, std::vector<DayCount>* rows,
                 std::string* error) {
  rows->clear();
  return EachRow(db,
                 "SELECT c.day, c.calls, "
                 " (SELECT count(*) FROM sent AS s WHERE s.day = c.day) FROM "
                 "(SELECT day, count(*) AS calls FROM calls WHERE day BETWEEN ?1 AND ?2 "
                 " GROUP BY day) AS c ORDER BY c.day LIMIT ?3",
                 range, 0,
                 [&](sqlite3_stmt* s) {
                   rows->push_back({static_cast<uint32_t>(Count(s, 0)), Count(s, 1), Count(s, 2)});
                 },
                 error);
}

// Day numbers count from a Monday (day 0 is one), so a week starts where
// the number is a multiple of 7.
bool WeeklyCounts(HistoryDb& db, const DayRange& range, std::vector<DayCount>* rows,
                  std::string* error) {
  std::vector<DayCount> days;
  if (!DailyCounts(db, range, &days, error)) return false;
  rows->clear();
  for (const DayCount& day : days) {
    const uint32_t monday = day.day - day.day % 7;
    if (rows->empty() || rows->back().day != monday) rows->push_back({monday, 0, 0});
    rows->back().calls += day.calls;
    rows->back().sent += day.sent;
  }
  return true;
}

bool RangeTotals(HistoryDb& db, const DayRange& range, Totals* totals, std::string* error) {
  *totals = Totals{};
  return EachRow(
      db,
      "SELECT (SELECT count(*) FROM calls WHERE day BETWEEN ?1 AND ?2), "
      " (SELECT count(*) FROM requested WHERE day BETWEEN ?1 AND ?2), "
      " (SELECT count(*) FROM requested WHERE day BETWEEN ?1 AND ?2 AND met = 0), "
      " (SELECT count(*) FROM sent WHERE day BETWEEN ?1 AND ?2), "
      " (SELECT count(DISTINCT system) FROM calls WHERE day BETWEEN ?1 AND ?2), "
      " (SELECT min(day) FROM calls WHERE day BETWEEN ?1 AND ?2), "
      " (SELECT max(day) FROM calls WHERE day BETWEEN ?1 AND ?2)",
      range, 0,
      [&](sqlite3_stmt* s) {
        *totals = {Count(s, 0), Count(s, 1), Count(s, 2), Count(s, 3), Count(s, 4), {}, {}};
        if (sqlite3_column_type(s, 5) != SQLITE_NULL) {
          totals->firstDay = static_cast<uint32_t>(Count(s, 5));
          totals->lastDay = static_cast<uint32_t>(Count(s, 6));
        }
      },
      error);
}

}  // namespace qv::history
