// A small history in a temporary directory, recorded through the
// history's own recorder, for the tests of the history and its readers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "tests/support/temp_dir.h"

namespace qv::history {

inline logscan::RequestRecord Request(const std::string& date, const std::string& time,
                                      const std::string& system,
                                      std::vector<std::string> requested,
                                      std::vector<std::string> sent) {
  logscan::RequestRecord request{date, time, system, "Sysop", std::move(requested), {}};
  for (const std::string& name : sent) request.sent.push_back({name, "C:\\FILES\\" + name});
  return request;
}

// Records `requests` as one period under `key`; the counts of what it
// added.
inline RecordedCounts RecordPeriod(HistoryDb& db, const std::string& key,
                                   const std::vector<logscan::RequestRecord>& requests) {
  PeriodRecorder recorder(db, {key, "run", "", "2026-12-31 00:00:00"});
  EXPECT_TRUE(recorder.ok()) << recorder.error();
  for (const logscan::RequestRecord& request : requests) recorder.Add(request);
  RecordedCounts counts;
  EXPECT_TRUE(recorder.Commit(&counts)) << recorder.error();
  return counts;
}

inline std::unique_ptr<HistoryDb> OpenHistory(const std::string& path) {
  std::string error;
  std::unique_ptr<HistoryDb> db = HistoryDb::Open(path, true, &error);
  EXPECT_TRUE(db) << error;
  return db;
}

}  // namespace qv::history
