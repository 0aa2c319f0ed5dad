#include "history/history_reports.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "util/dates.h"

namespace qv::history {

namespace {

// A call's time (YYYYMMDDHHMMSS) at the start and at the end of a day.
int64_t TimeOfDay(uint32_t day, bool end) {
  const util::DateTimeRecord date = util::DateFromDayNumber(day);
  return ((date.year * 100ll + date.month) * 100 + date.day) * 1000000 + (end ? 235959 : 0);
}

uint32_t DayOfDate(int64_t date) {
  return util::DayNumberFromDate(static_cast<uint32_t>(date / 10000),
                                 static_cast<uint32_t>(date / 100 % 100),
                                 static_cast<uint32_t>(date % 100));
}

// Runs `sql` with the range as the times ?1 and ?2 and `limit` as ?3 (-1
// for all), handing each row to `row`.
bool EachRow(HistoryDb& db, const char* sql, const DayRange& range, size_t limit,
             const std::function<void(sqlite3_stmt*)>& row, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &statement, nullptr) != SQLITE_OK) {
    *error = db.Failure("cannot read it");
    return false;
  }
  sqlite3_bind_int64(statement, 1, range.first ? TimeOfDay(*range.first, false) : 0);
  sqlite3_bind_int64(statement, 2, range.last ? TimeOfDay(*range.last, true) : INT64_MAX);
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

// The names of the ids, for the rows a report keeps.
bool NamesOf(HistoryDb& db, std::map<int64_t, std::string>* names, std::string* error) {
  return EachRow(db, "SELECT id, name FROM names", {}, 0,
                 [&](sqlite3_stmt* s) {
                   if (const auto kept = names->find(sqlite3_column_int64(s, 0));
                       kept != names->end()) {
                     kept->second = Text(s, 1);
                   }
                 },
                 error);
}

// How often each key occurs in `table` over the range and how many systems
// are behind it. The rows come in the tree's order (key, system, at), so
// one pass counts both: the systems of a key are the runs of (key, system)
// it makes. The most frequent first, ties by name.
bool CountsBySystem(HistoryDb& db, const std::string& select, const DayRange& range,
                    size_t limit, std::vector<FileCount>* rows, std::string* error) {
  struct Counted {
    int64_t key;
    uint64_t times, systems;
  };
  std::vector<Counted> counts;
  int64_t lastSystem = -1;
  const bool read = EachRow(db, select.c_str(), range, 0, [&](sqlite3_stmt* s) {
    const int64_t key = sqlite3_column_int64(s, 0);
    const int64_t system = sqlite3_column_int64(s, 1);
    if (counts.empty() || counts.back().key != key) {
      counts.push_back({key, 0, 0});
      lastSystem = -1;
    }
    ++counts.back().times;
    if (system != lastSystem) ++counts.back().systems;
    lastSystem = system;
  }, error);
  if (!read) return false;
  std::sort(counts.begin(), counts.end(),
            [](const Counted& a, const Counted& b) { return a.times > b.times; });
  // Ties at the limit are decided by name, so the names of every row as
  // frequent as the last one kept are needed.
  size_t candidates = limit == 0 ? counts.size() : std::min(limit, counts.size());
  while (candidates > 0 && candidates < counts.size() &&
         counts[candidates].times == counts[candidates - 1].times) {
    ++candidates;
  }
  std::map<int64_t, std::string> names;
  for (size_t i = 0; i < candidates; ++i) names[counts[i].key];
  if (!NamesOf(db, &names, error)) return false;
  rows->clear();
  for (size_t i = 0; i < candidates; ++i) {
    rows->push_back({names[counts[i].key], counts[i].times, counts[i].systems});
  }
  std::stable_sort(rows->begin(), rows->end(), [](const FileCount& a, const FileCount& b) {
    return a.sent != b.sent ? a.sent > b.sent : a.name < b.name;
  });
  if (limit != 0 && rows->size() > limit) rows->resize(limit);
  return true;
}

}  // namespace

bool TopFiles(HistoryDb& db, const DayRange& range, size_t limit, std::vector<FileCount>* rows,
              std::string* error) {
  return CountsBySystem(db,
                        "SELECT file, system FROM sent WHERE at BETWEEN ?1 AND ?2 "
                        "ORDER BY file, system",
                        range, limit, rows, error);
}

bool UnmetNames(HistoryDb& db, const DayRange& range, size_t limit, std::vector<UnmetName>* rows,
                std::string* error) {
  std::vector<FileCount> counts;
  if (!CountsBySystem(db,
                      "SELECT name, system FROM requested INDEXED BY unmet_by_name "
                      "WHERE met = 0 AND at BETWEEN ?1 AND ?2 ORDER BY name, system",
                      range, limit, &counts, error)) {
    return false;
  }
  rows->clear();
  for (const FileCount& count : counts) rows->push_back({count.name, count.sent, count.systems});
  return true;
}

// One pass over the calls of the range, counted by system; then the
// systems' names.
bool TopSystems(HistoryDb& db, const DayRange& range, size_t limit,
                std::vector<SystemCount>* rows, std::string* error) {
  std::unordered_map<int64_t, SystemCount> bySystem;
  const bool read = EachRow(
      db, "SELECT system, requested, sent FROM calls WHERE at BETWEEN ?1 AND ?2", range, 0,
      [&](sqlite3_stmt* s) {
        SystemCount& count = bySystem[sqlite3_column_int64(s, 0)];
        ++count.calls;
        count.requested += Count(s, 1);
        count.sent += Count(s, 2);
      },
      error);
  if (!read) return false;
  const bool named = EachRow(db, "SELECT id, address, name FROM systems", {}, 0,
                             [&](sqlite3_stmt* s) {
                               const auto kept = bySystem.find(sqlite3_column_int64(s, 0));
                               if (kept == bySystem.end()) return;
                               kept->second.address = Text(s, 1);
                               kept->second.name = Text(s, 2);
                             },
                             error);
  if (!named) return false;
  rows->clear();
  for (const auto& [id, count] : bySystem) rows->push_back(count);
  std::sort(rows->begin(), rows->end(), [](const SystemCount& a, const SystemCount& b) {
    if (a.calls != b.calls) return a.calls > b.calls;
    return a.address != b.address ? a.address < b.address : a.name < b.name;
  });
  if (limit != 0 && rows->size() > limit) rows->resize(limit);
  return true;
}

// The calls come in the order of their times, so each day's are together.
bool DailyCounts(HistoryDb& db, const DayRange& range, std::vector<DayCount>* rows,
                 std::string* error) {
  rows->clear();
  int64_t lastDate = -1;
  return EachRow(db, "SELECT at, sent FROM calls WHERE at BETWEEN ?1 AND ?2 ORDER BY at", range,
                 0,
                 [&](sqlite3_stmt* s) {
                   const int64_t date = sqlite3_column_int64(s, 0) / 1000000;
                   if (date != lastDate) rows->push_back({DayOfDate(date), 0, 0});
                   lastDate = date;
                   ++rows->back().calls;
                   rows->back().sent += Count(s, 1);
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
  std::unordered_set<int64_t> systems;
  int64_t first = 0, last = 0;  // the dates of the first and last call, YYYYMMDD
  const bool read = EachRow(
      db, "SELECT at, system, requested, unmet, sent FROM calls WHERE at BETWEEN ?1 AND ?2 "
          "ORDER BY at",
      range, 0,
      [&](sqlite3_stmt* s) {
        last = sqlite3_column_int64(s, 0) / 1000000;
        if (first == 0) first = last;
        systems.insert(sqlite3_column_int64(s, 1));
        ++totals->calls;
        totals->requested += Count(s, 2);
        totals->unmet += Count(s, 3);
        totals->sent += Count(s, 4);
      },
      error);
  totals->systems = systems.size();
  if (first != 0) {
    totals->firstDay = DayOfDate(first);
    totals->lastDay = DayOfDate(last);
  }
  return read;
}

}  // namespace qv::history
