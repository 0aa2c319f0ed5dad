// What the history answers: the reports of quorvane-stats and of its
// bulletin, each over a range of days, each one query that reads only the
// rows of that range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.h"

namespace qv::history {

// Days from `first` to `last`, both included (util day numbers); either
// open.
struct DayRange {
  std::optional<uint32_t> first, last;
};

struct FileCount {
  std::string name;      // the file's name as sent
  uint64_t sent = 0;     // times it was sent
  uint64_t systems = 0;  // systems it was sent to
};

struct SystemCount {
  std::string address, name;
  uint64_t calls = 0;      // calls with a request
  uint64_t requested = 0;  // names requested
  uint64_t sent = 0;       // files sent
};

struct UnmetName {
  std::string name;      // as first requested
  uint64_t times = 0;    // times requested with nothing sent for it
  uint64_t systems = 0;  // systems that asked for it
};

// One day or one week (from its Monday).
struct DayCount {
  uint32_t day = 0;
  uint64_t calls = 0;
  uint64_t sent = 0;
};

struct Totals {
  uint64_t calls = 0, requested = 0, unmet = 0, sent = 0, systems = 0;
  std::optional<uint32_t> firstDay, lastDay;  // of the calls in the range
};

// Each fills *rows (most first; ties by name) and returns true, or returns
// false with *error (a damaged file). `limit` 0 means all.
bool TopFiles(HistoryDb& db, const DayRange& range, size_t limit, std::vector<FileCount>* rows,
              std::string* error);
bool TopSystems(HistoryDb& db, const DayRange& range, size_t limit,
                std::vector<SystemCount>* rows, std::string* error);
bool UnmetNames(HistoryDb& db, const DayRange& range, size_t limit, std::vector<UnmetName>* rows,
                std::string* error);
// Every day (or week) of the range that has a call, oldest first.
bool DailyCounts(HistoryDb& db, const DayRange& range, std::vector<DayCount>* rows,
                 std::string* error);
bool WeeklyCounts(HistoryDb& db, const DayRange& range, std::vector<DayCount>* rows,
                  std::string* error);
bool RangeTotals(HistoryDb& db, const DayRange& range, Totals* totals, std::string* error);

}  // namespace qv::history
