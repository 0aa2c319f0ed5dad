// Each report on a small fixed history: three systems over two weeks, files
// sent, names that nothing answered, ties decided by name, ranges and
// limits.
#include <gtest/gtest.h>

#include "history/history_reports.h"
#include "tests/history/history_fixture.h"
#include "util/dates.h"

namespace qv::history {
namespace {

// Day number of a day in December 2026, the month of the whole history; the 21st and the 28th are
// Mondays.
uint32_t Day(int day) { return util::DayNumberFromDate(2026, 12, day); }

// Records seven calls in two periods before each test, so the counts expected below can be added
// up by hand from SetUp. Changing a call there shifts the expected values of several tests at
// once.
class HistoryReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OpenHistory((dir.path() / "history.db").string());
    // The two periods need different keys, since a key already recorded adds no calls. FILES is
    // answered by ALLFILES.ZIP, a file of another name, and so is not among the unmet names.
    RecordPeriod(*db, "week 1",
                 {Request("Mon 21 Dec 26", "09:00:00", "2:1/1 Alpha", {"FILES"}, {"ALLFILES.ZIP"}),
                  Request("Mon 21 Dec 26", "10:00:00", "2:1/2 Beta", {"X.ZIP", "MISSING.ZIP"},
                          {"X.ZIP"}),
                  Request("Tue 22 Dec 26", "09:00:00", "2:1/1 Alpha", {"X.ZIP"}, {"X.ZIP"}),
                  Request("Tue 22 Dec 26", "10:00:00", "2:1/2 Beta", {"X.ZIP"}, {"X.ZIP"}),
                  Request("Tue 22 Dec 26", "11:00:00", "2:1/3 Gamma", {"MISSING.ZIP"}, {})});
    RecordPeriod(*db, "week 2",
                 {Request("Mon 28 Dec 26", "09:00:00", "2:1/2 Beta", {"ALLFILES.ZIP"},
                          {"ALLFILES.ZIP"}),
                  Request("Mon 28 Dec 26", "10:00:00", "2:1/1 Alpha", {"GONE.ZIP"}, {})});
  }
  // Declared before db, so that it is destroyed after it: the database closes before the directory
  // of its file goes.
  test::TempDir dir;
  std::unique_ptr<HistoryDb> db;
  std::string error;
};

TEST_F(HistoryReportsTest, TopFilesCountTimesSentAndSystems) {
  std::vector<FileCount> rows;
  // An empty range takes in every day, and a limit of 0 gives all rows.
  ASSERT_TRUE(TopFiles(*db, {}, 0, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "X.ZIP");
  // Sent to Beta on the 21st and 22nd and to Alpha on the 22nd: three times, but two systems.
  EXPECT_EQ(rows[0].sent, 3u);
  EXPECT_EQ(rows[0].systems, 2u);
  EXPECT_EQ(rows[1].name, "ALLFILES.ZIP");
  EXPECT_EQ(rows[1].sent, 2u);
  EXPECT_EQ(rows[1].systems, 2u);
  // The last week alone, and a limit.
  ASSERT_TRUE(TopFiles(*db, {Day(28), Day(31)}, 0, &rows, &error));
  // The same vector is passed again, so a report must replace the rows of the call before, not add
  // to them.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "ALLFILES.ZIP");
  ASSERT_TRUE(TopFiles(*db, {}, 1, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "X.ZIP");
}

TEST_F(HistoryReportsTest, UnmetNamesCountTimesAndSystemsTiesByName) {
  std::vector<UnmetName> rows;
  ASSERT_TRUE(UnmetNames(*db, {}, 0, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "MISSING.ZIP");
  EXPECT_EQ(rows[0].times, 2u);
  EXPECT_EQ(rows[0].systems, 2u);
  EXPECT_EQ(rows[1].name, "GONE.ZIP");
  // In the first week each is asked for once: the tie goes by name.
  ASSERT_TRUE(UnmetNames(*db, {Day(22), Day(28)}, 2, &rows, &error));
  // Both end days belong to the range: MISSING.ZIP counts once for Gamma on the 22nd and GONE.ZIP
  // once for Alpha on the 28th, while Beta's request of the 21st stays out.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "GONE.ZIP");
  EXPECT_EQ(rows[1].name, "MISSING.ZIP");
}

TEST_F(HistoryReportsTest, TopSystemsCountCallsNamesAndFiles) {
  std::vector<SystemCount> rows;
  ASSERT_TRUE(TopSystems(*db, {}, 0, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  // Alpha and Beta tie at three calls. Alpha comes first although Beta has more names requested (4
  // to 3) and more files sent (3 to 2), so neither of these decides the order.
  EXPECT_EQ(rows[0].address, "2:1/1");
  EXPECT_EQ(rows[0].name, "Alpha");
  EXPECT_EQ(rows[0].calls, 3u);
  EXPECT_EQ(rows[0].requested, 3u);
  EXPECT_EQ(rows[0].sent, 2u);
  EXPECT_EQ(rows[1].address, "2:1/2");
  EXPECT_EQ(rows[1].requested, 4u);
  EXPECT_EQ(rows[1].sent, 3u);
  EXPECT_EQ(rows[2].address, "2:1/3");
  EXPECT_EQ(rows[2].sent, 0u);
}

TEST_F(HistoryReportsTest, DailyAndWeeklyCountsFromMonday) {
  std::vector<DayCount> rows;
  ASSERT_TRUE(DailyCounts(*db, {}, &rows, &error)) << error;
  // Days without calls, such as the 23rd to the 27th, get no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].day, Day(21));
  EXPECT_EQ(rows[0].calls, 2u);
  EXPECT_EQ(rows[0].sent, 2u);
  EXPECT_EQ(rows[1].day, Day(22));
  EXPECT_EQ(rows[1].calls, 3u);
  EXPECT_EQ(rows[1].sent, 2u);
  EXPECT_EQ(rows[2].day, Day(28));
  ASSERT_TRUE(WeeklyCounts(*db, {}, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  // A week's row carries the day of its Monday and sums its days: 2 + 3 calls and 2 + 2 files.
  EXPECT_EQ(rows[0].day, Day(21));
  EXPECT_EQ(rows[0].calls, 5u);
  EXPECT_EQ(rows[0].sent, 4u);
  EXPECT_EQ(rows[1].day, Day(28));
  EXPECT_EQ(rows[1].calls, 2u);
  EXPECT_EQ(rows[1].sent, 1u);
}

TEST_F(HistoryReportsTest, TotalsOfARange) {
  Totals totals;
  ASSERT_TRUE(RangeTotals(*db, {}, &totals, &error)) << error;
  EXPECT_EQ(totals.calls, 7u);
  EXPECT_EQ(totals.requested, 8u);
  EXPECT_EQ(totals.unmet, 3u);
  EXPECT_EQ(totals.sent, 5u);
  EXPECT_EQ(totals.systems, 3u);
  EXPECT_EQ(totals.firstDay, Day(21));
  EXPECT_EQ(totals.lastDay, Day(28));
  ASSERT_TRUE(RangeTotals(*db, {Day(23), Day(27)}, &totals, &error));
  // Totals still holds the figures of the full range here, so a range without calls must reset
  // them, the first day included.
  EXPECT_EQ(totals.calls, 0u);
  EXPECT_FALSE(totals.firstDay);
}

}  // namespace
}  // namespace qv::history
