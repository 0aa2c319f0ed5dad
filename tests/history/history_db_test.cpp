// The history file: its layout made, upgraded or refused by version; a
// period recorded once by its key and a call once by its time and system;
// nothing visible before the commit, and a reader beside a writer neither
// blocked nor shown half a period.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "tests/history/history_fixture.h"
#include "tests/support/history_rows.h"

namespace qv::history {
namespace {

using test::HistoryNumber;

class HistoryDbTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir.path() / "history.db").string(); }
  // Runs statements on the file with SQLite alone.
  void Execute(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  std::string OpenFails(const std::string& path, bool create = true) {
    std::string error;
    EXPECT_FALSE(HistoryDb::Open(path, create, &error));
    return error;
  }
  test::TempDir dir;
};

const std::vector<logscan::RequestRecord> kTwoCalls = {
    Request("Mon 21 Dec 26", "09:47:11", "2:280/1 One", {"A.ZIP"}, {"A.ZIP"}),
    Request("Mon 21 Dec 26", "10:00:00", "2:280/2 Two", {"B.ZIP"}, {}),
};

TEST_F(HistoryDbTest, ANewFileGetsTheLayoutInWriteAheadLogMode) {
  { ASSERT_TRUE(OpenHistory(Path())); }
  EXPECT_EQ(HistoryNumber(Path(), "PRAGMA user_version"), kLayoutVersion);
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM pragma_journal_mode WHERE "
                                  "journal_mode = 'wal'"),
            1);
  EXPECT_EQ(OpenFails((dir.path() / "missing.db").string(), false).find("no history at"), 0u);
}

// A file of layout 0 that holds nothing (made by another program's open,
// or empty) is brought up to this layout in place.
TEST_F(HistoryDbTest, AnOlderLayoutIsUpgradedInPlace) {
  test::WriteHostFile(Path(), "");
  { ASSERT_TRUE(OpenHistory(Path())); }
  EXPECT_EQ(HistoryNumber(Path(), "PRAGMA user_version"), kLayoutVersion);
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM calls"), 0);
}

TEST_F(HistoryDbTest, ANewerLayoutOrAnotherDatabaseIsRefusedUnchanged) {
  const std::pair<const char*, const char*> cases[] = {
      {"PRAGMA user_version = 99", "its layout 99 is newer than this program's"},
      {"CREATE TABLE accounts(id INTEGER)", "is a database of something else"},
  };
  for (const auto& [make, said] : cases) {
    SCOPED_TRACE(make);
    std::filesystem::remove(Path());
    Execute(make);
    const std::string before = test::ReadHostFile(Path());
    EXPECT_NE(OpenFails(Path()).find(said), std::string::npos);
    EXPECT_TRUE(test::ReadHostFile(Path()) == before);
  }
}

TEST_F(HistoryDbTest, APeriodIsRecordedOnceByItsKeyAndACallOnceByItsTimeAndSystem) {
  std::unique_ptr<HistoryDb> db = OpenHistory(Path());
  RecordedCounts counts = RecordPeriod(*db, "one", kTwoCalls);
  EXPECT_FALSE(counts.periodKnown);
  EXPECT_EQ(counts.calls, 2u);
  counts = RecordPeriod(*db, "one", kTwoCalls);
  EXPECT_TRUE(counts.periodKnown);
  EXPECT_EQ(counts.calls, 0u);
  // Another period with one of the calls again and one new.
  counts = RecordPeriod(
      *db, "two", {kTwoCalls[1], Request("Tue 22 Dec 26", "10:00:00", "2:280/2 Two", {}, {})});
  EXPECT_EQ(counts.calls, 1u);
  EXPECT_EQ(counts.skipped, 1u);
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM calls"), 3);
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM periods"), 2);
  EXPECT_EQ(HistoryNumber(Path(), "SELECT calls FROM periods WHERE key = 'two'"), 1);
}

TEST_F(HistoryDbTest, NothingIsSeenBeforeTheCommitAndAReaderIsNotBlocked) {
  std::unique_ptr<HistoryDb> db = OpenHistory(Path());
  RecordPeriod(*db, "first", {kTwoCalls[0]});
  {
    PeriodRecorder recorder(*db, {"second", "run", "", ""});
    recorder.Add(kTwoCalls[1]);
    EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM calls"), 1);
    EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM periods"), 1);
  }
  // Gone without its commit: nothing of it stays.
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM periods"), 1);
  RecordPeriod(*db, "second", {kTwoCalls[1]});
  EXPECT_EQ(HistoryNumber(Path(), "SELECT count(*) FROM calls"), 2);
}

TEST_F(HistoryDbTest, ARequestWhoseDateCannotBeReadIsPassedOver) {
  std::unique_ptr<HistoryDb> db = OpenHistory(Path());
  const RecordedCounts counts =
      RecordPeriod(*db, "one", {Request("Mon 99 Dec 26", "09:47:11", "2:1/1 X", {}, {}),
                                kTwoCalls[0]});
  EXPECT_EQ(counts.calls, 1u);
}

}  // namespace
}  // namespace qv::history
