// A run stopped at any file operation (killed, without any cleanup) and
// then run again, once or after more stops in a row: the period's raises
// are applied exactly once and its report is posted exactly once, and
// nothing a stopped run made is left behind, whatever the moments of the
// stops. Whole runs of RunQuorvane on a copy of the example board (one of
// its lists with a second name), with a fixed clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/quorvane/example_board.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

namespace qv::quorvane {
namespace {

const platform::LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};

using Board = test::ExampleBoard;

int RunWithClock(Board& board) {
  test::FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  return board.Run(env);
}

// Runs stopped at the given operations one after the other (a run that
// gets to its end before its stop ends the series), then one run to the
// end; false when a run did not end as it should.
bool RunStoppedAt(Board& board, const std::vector<uint64_t>& cuts) {
  for (uint64_t cut : cuts) {
    const int stopped = test::ExitCodeInChild([&] {
      test::FaultEnv env(platform::DefaultEnv());
      env.SetTime(kClock);
      env.DieAt(test::Operation::kAny, cut, cut % 2 == 0 ? 0 : 5);
      return board.Run(env);
    });
    if (stopped == 0) return true;
    if (stopped != test::FaultEnv::kDiedExitCode) return false;
  }
  return RunWithClock(board) == 0;
}

// The stops of the second and third runs of a series: every first stop,
// each with stops of the later runs drawn from a fixed sequence, most of
// them early in the run (where it finishes the stopped run's period), so
// that the table runs in seconds. Shards run side by side.
class StoppedRunsInARow : public ::testing::TestWithParam<int> {};

TEST_P(StoppedRunsInARow, EachRaiseAndTheReportExactlyOnce) {
  constexpr int kShards = 8;
  constexpr uint64_t kOperations = 150;  // a whole run takes fewer
  Board reference;
  ASSERT_EQ(RunWithClock(reference), 0);
  uint64_t draw = 12345 + uint64_t(GetParam());
  const auto next = [&](uint64_t below) {
    draw = draw * 6364136223846793005u + 1442695040888963407u;
    return 1 + (draw >> 33) % below;
  };
  for (uint64_t first = 1 + uint64_t(GetParam()); first <= kOperations; first += kShards) {
    std::vector<std::vector<uint64_t>> series = {
        {first, 1}, {first, 2}, {first, next(20)}, {first, next(60)}, {first, next(kOperations)},
        {first, next(40), next(40)}, {first, next(kOperations), next(kOperations)}};
    for (const std::vector<uint64_t>& cuts : series) {
      std::string trace = "stopped at";
      for (uint64_t cut : cuts) trace += " " + std::to_string(cut);
      SCOPED_TRACE(trace);
      Board board;
      ASSERT_TRUE(RunStoppedAt(board, cuts));
      EXPECT_EQ(board.Lists(), reference.Lists());
      EXPECT_EQ(board.Reports(), reference.Reports());
      EXPECT_FALSE(board.JournalLeft());
      EXPECT_EQ(board.Leftovers(), std::vector<std::string>{});
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, StoppedRunsInARow, ::testing::Range(0, 8));

TEST(StoppedRun, EachRaiseAndTheReportExactlyOnce) {
  Board reference;
  ASSERT_EQ(RunWithClock(reference), 0);
  const auto lists = reference.Lists();
  const auto reports = reference.Reports();
  ASSERT_EQ(reports.size(), 1u);
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    for (uint32_t keep : {0u, 5u}) {
      SCOPED_TRACE("stopped at operation " + std::to_string(cut) + " keeping " +
                   std::to_string(keep) + " bytes");
      Board board;
      const int stopped = test::ExitCodeInChild([&] {
        test::FaultEnv env(platform::DefaultEnv());
        env.SetTime(kClock);
        env.DieAt(test::Operation::kAny, cut, keep);
        return board.Run(env);
      });
      if (stopped != test::FaultEnv::kDiedExitCode) {
        ASSERT_EQ(stopped, 0);
        completed = true;
      } else {
        ASSERT_EQ(RunWithClock(board), 0);
      }
      EXPECT_EQ(board.Lists(), lists);
      EXPECT_EQ(board.Reports(), reports);
      EXPECT_FALSE(board.JournalLeft());
      EXPECT_EQ(board.Leftovers(), std::vector<std::string>{});
      if (completed || HasFailure()) break;
    }
    if (HasFailure()) break;
  }
}

// A journal record written but not forced to disk (the commit fails: the
// run ends, the record may be there): the next run still raises every
// counter and posts the report exactly once, at every commit of the run.
TEST(StoppedRun, AFailedCommitAtEachPointThenARunFinishesThePeriod) {
  Board reference;
  ASSERT_EQ(RunWithClock(reference), 0);
  for (uint64_t n = 1, code = 1; code != 0; ++n) {
    SCOPED_TRACE("commit " + std::to_string(n) + " fails");
    Board board;
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(kClock);
    env.FailCall(test::Operation::kCommit, n, platform::kDiskWriteError);
    code = board.Run(env);
    ASSERT_TRUE(code == 0 || code == platform::kDiskWriteError || code == 4) << code;
    ASSERT_EQ(RunWithClock(board), 0);
    EXPECT_EQ(board.Lists(), reference.Lists());
    EXPECT_EQ(board.Reports(), reference.Reports());
    EXPECT_FALSE(board.JournalLeft());
    EXPECT_EQ(board.Leftovers(), std::vector<std::string>{});
    if (HasFailure()) break;
  }
}

// A full disk ends the run; once there is room the next run finishes the
// period exactly once.
TEST(StoppedRun, AFullDiskThenRoomFinishesThePeriod) {
  Board reference;
  ASSERT_EQ(RunWithClock(reference), 0);
  for (uint64_t room = 0, full = 1; full != 0; room += 200) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    Board board;
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(kClock);
    env.SetDiskSpace(room);
    full = board.Run(env);
    ASSERT_TRUE(full == 0 || full == platform::kDiskWriteError || full == 4) << full;
    ASSERT_EQ(RunWithClock(board), 0);
    EXPECT_EQ(board.Lists(), reference.Lists());
    EXPECT_EQ(board.Reports(), reference.Reports());
    EXPECT_FALSE(board.JournalLeft());
  }
}

}  // namespace
}  // namespace qv::quorvane
