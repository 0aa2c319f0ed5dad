// Runs that meet in one work directory: a second run while one holds it,
// runs started at once, two configurations side by side, and reports that
// wait for their area while later periods go on. Whole runs of
// RunQuorvane on the example board.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane/options.h"
#include "quorvane/run_lock.h"
#include "tests/quorvane/example_board.h"
#include "tests/support/fault_env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using test::ExampleBoard;
using test::FaultEnv;

const platform::LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};
const platform::LocalTime kLater{2026, 12, 24, 10, 30, 0, 4};

int RunAt(ExampleBoard& board, const platform::LocalTime& clock,
          const std::string& config = ExampleBoard::kConfig, std::string* errors = nullptr) {
  FaultEnv env(platform::DefaultEnv());
  env.SetTime(clock);
  return board.Run(env, config, errors);
}

// A Pause that lets the holder go at the chosen try.
class ReleasingEnv : public FaultEnv {
 public:
  ReleasingEnv(platform::Env& target, test::LockHolder& holder, uint64_t releaseAt)
      : FaultEnv(target), holder_(holder), releaseAt_(releaseAt) {}
  void Pause(uint32_t milliseconds) override {
    FaultEnv::Pause(milliseconds);
    if (PauseCount() == releaseAt_) holder_.Release();
  }

 private:
  test::LockHolder& holder_;
  uint64_t releaseAt_;
};

// Another process holds the work directory: the run waits its bound, then
// ends with its own code and one line naming the holder, having changed
// nothing; a holder that lets go in time only makes it wait.
TEST(RunLock, ASecondRunWaitsThenGivesUpChangingNothing) {
  ExampleBoard board;
  const std::string lockFile = (board.dir().path() / "work" / "qvnlock.$$$").string();
  test::WriteHostFile(lockFile, "");
  test::LockHolder holder(lockFile, 0, platform::kWholeFile);
  ASSERT_TRUE(holder.locked());
  test::WriteHostFile(lockFile, std::to_string(holder.pid()) + "\r\n");
  const auto lists = board.Lists();
  const std::string stamp = board.dir().Read("c/quorvane/quorvane.dat");
  FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  std::string errors;
  EXPECT_EQ(board.Run(env, ExampleBoard::kConfig, &errors), kRunLockedCode);
  EXPECT_EQ(env.PauseCount(), uint64_t(kRunLockTries - 1));
  EXPECT_EQ(errors, "quorvane: another run holds the work directory (process " +
                        std::to_string(holder.pid()) + "); gave up after 60 seconds\n");
  EXPECT_EQ(board.Lists(), lists);
  EXPECT_EQ(board.dir().Read("c/quorvane/quorvane.dat"), stamp);
  EXPECT_TRUE(board.Reports().empty());

  ReleasingEnv waiting(platform::DefaultEnv(), holder, 5);
  waiting.SetTime(kClock);
  EXPECT_EQ(board.Run(waiting, ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(waiting.PauseCount(), 5u);
  EXPECT_EQ(board.Reports().size(), 1u);
}

// A configuration run from another work directory at the same time (cron
// in one, the sysop in another) waits for it the same way: the lock beside
// the configuration.
TEST(RunLock, TheConfigurationIsHeldWhateverTheWorkDirectory) {
  ExampleBoard board;
  const std::string lockFile = (board.dir().path() / "c" / "quorvane" / "quorvane.lck").string();
  test::WriteHostFile(lockFile, "");
  test::LockHolder holder(lockFile, 0, platform::kWholeFile);
  ASSERT_TRUE(holder.locked());
  test::WriteHostFile(lockFile, std::to_string(holder.pid()) + "\r\n");
  std::string errors;
  EXPECT_EQ(RunAt(board, kClock, ExampleBoard::kConfig, &errors), kRunLockedCode);
  EXPECT_EQ(errors, "quorvane: another run holds the configuration C:\\QUORVANE\\QUORVANE.CFG "
                    "(process " + std::to_string(holder.pid()) + "); gave up after 60 seconds\n");
  EXPECT_TRUE(board.Reports().empty());
}

// Four runs started at once over one period: one does the period, the
// others wait their turn and find nothing new. Each counter is raised once.
TEST(RunLock, RunsStartedAtOnceDoThePeriodOnce) {
  ExampleBoard reference;
  ASSERT_EQ(RunAt(reference, kClock), 0);
  ExampleBoard board;
  const std::vector<int> codes = test::RunAtOnce(4, [&](int) {
    platform::Env& env = platform::DefaultEnv();
    return board.Run(env);
  });
  EXPECT_EQ(codes, std::vector<int>(4, 0));
  EXPECT_EQ(board.Lists(), reference.Lists());
  EXPECT_EQ(board.Reports().size(), 1u);
  EXPECT_FALSE(board.JournalLeft());
}

// Two configurations in one work directory (a FrontDoor and an InterMail
// line), each posting into its own area. The first is stopped at any
// moment; the second's run leaves that work alone and says so, does its
// own period, and the first's next run finishes its own.
TEST(TwoConfigurations, NeitherFinishesTheOthersWork) {
  const auto prepare = [](ExampleBoard& board) {
    fs::create_directories(board.dir().path() / "c" / "msg" / "im");
    board.AddConfig("im", [](config::ConfigRecord& r) {
      r.MailerLogPath = "C:\\IM\\IM.LOG";
      r.MailerName = "INTERMAIL";
      r.AreaSpec = "FC:\\MSG\\IM";
    });
  };
  const std::string im = "C:\\QUORVANE\\IM.CFG";
  ExampleBoard reference;
  prepare(reference);
  ASSERT_EQ(RunAt(reference, kClock), 0);
  ASSERT_EQ(RunAt(reference, kClock, im), 0);
  ASSERT_EQ(reference.Reports().size(), 1u);
  ASSERT_EQ(reference.Reports("msg/im").size(), 1u);
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("the first stopped at operation " + std::to_string(cut));
    ExampleBoard board;
    prepare(board);
    const int stopped = test::ExitCodeInChild([&] {
      FaultEnv env(platform::DefaultEnv());
      env.SetTime(kClock);
      env.DieAt(test::Operation::kAny, cut);
      return board.Run(env);
    });
    completed = stopped == 0;
    ASSERT_TRUE(completed || stopped == FaultEnv::kDiedExitCode) << stopped;
    const std::string stampLeft = board.dir().Read("c/quorvane/quorvane.dat");
    std::string errors;
    ASSERT_EQ(RunAt(board, kClock, im, &errors), 0);
    EXPECT_EQ(board.Reports("msg/im"), reference.Reports("msg/im"));
    EXPECT_EQ(board.dir().Read("c/quorvane/im.dat"), reference.dir().Read("c/quorvane/im.dat"));
    EXPECT_EQ(board.dir().Read("c/quorvane/quorvane.dat"), stampLeft);
    if (board.JournalLeft()) {
      EXPECT_NE(errors.find("the work of another configuration waits in this directory"),
                std::string::npos)
          << errors;
    }
    ASSERT_EQ(RunAt(board, kClock), 0);
    EXPECT_EQ(board.Lists(), reference.Lists());
    EXPECT_EQ(board.Reports(), reference.Reports());
    EXPECT_EQ(board.Reports("msg/im"), reference.Reports("msg/im"));
    EXPECT_FALSE(board.JournalLeft());
    if (HasFailure()) break;
  }
}

// Two boards post into one area in the same minute. The first is stopped
// at any moment, the other posts its report, the first's next run
// finishes its own: each report is in the area once, the other board's
// never taken for the first's (the subject, date and minute are the same).
TEST(TwoConfigurations, AnotherBoardsReportInTheSameAreaIsNotTakenForOurs) {
  const auto prepare = [](ExampleBoard& board) {
    board.AddConfig("other", [](config::ConfigRecord& r) {
      r.BbsName = "Other Board";
      r.BbsAddress = "2:250/99";
    });
  };
  const std::string other = "C:\\QUORVANE\\OTHER.CFG";
  ExampleBoard reference;
  prepare(reference);
  ASSERT_EQ(RunAt(reference, kClock), 0);
  ASSERT_EQ(RunAt(reference, kClock, other), 0);
  const auto sorted = [](std::vector<std::vector<std::string>> reports) {
    std::sort(reports.begin(), reports.end());
    return reports;
  };
  ASSERT_EQ(reference.Reports().size(), 2u);
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("the first stopped at operation " + std::to_string(cut));
    ExampleBoard board;
    prepare(board);
    const int stopped = test::ExitCodeInChild([&] {
      FaultEnv env(platform::DefaultEnv());
      env.SetTime(kClock);
      env.DieAt(test::Operation::kAny, cut, 7);
      return board.Run(env);
    });
    completed = stopped == 0;
    ASSERT_TRUE(completed || stopped == FaultEnv::kDiedExitCode) << stopped;
    ASSERT_EQ(RunAt(board, kClock, other), 0);
    ASSERT_EQ(RunAt(board, kClock), 0);
    EXPECT_EQ(sorted(board.Reports()), sorted(reference.Reports()));
    EXPECT_EQ(board.Lists(), reference.Lists());
    if (HasFailure()) break;
  }
}

// An area that cannot be reached keeps every report waiting, and later
// periods are scanned and counted all the same; once the area is there,
// the waiting reports go in, oldest first, each once.
TEST(WaitingReports, AFailedPostNeverStopsLaterPeriods) {
  ExampleBoard board;
  fs::remove_all(board.dir().path() / "c" / "msg" / "reports");
  std::string errors;
  EXPECT_EQ(RunAt(board, kClock, ExampleBoard::kConfig, &errors), 4);
  EXPECT_NE(errors.find("1 report of this configuration waits to be posted to area "
                        "FC:\\MSG\\REPORTS, the oldest since 2026-12-24 09:05: message not "
                        "written to area FC:\\MSG\\REPORTS"),
            std::string::npos)
      << errors;
  const auto raisedOnce = board.Lists();

  board.AddLaterCall();
  EXPECT_EQ(RunAt(board, kLater, ExampleBoard::kConfig, &errors), 4);
  EXPECT_NE(errors.find("2 reports of this configuration wait to be posted"), std::string::npos)
      << errors;
  EXPECT_NE(board.Lists(), raisedOnce);  // the later period was counted
  EXPECT_NE(board.dir().Read("c/files/files.bbs").find("QUORVANE.ZIP"), std::string::npos);

  fs::create_directories(board.dir().path() / "c" / "msg" / "reports");
  EXPECT_EQ(RunAt(board, kLater, ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(errors, "");
  const auto reports = board.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0][0], "Mon 21 Dec 26    09:47:11");
  EXPECT_EQ(reports[1][1], "Late Sysop    2:250/400 Later Caller");
  EXPECT_FALSE(board.JournalLeft());
  EXPECT_EQ(RunAt(board, kLater), 0);
  EXPECT_EQ(board.Reports().size(), 2u);
}

// A report whose area failed before any of it was stored follows the
// configuration to its new area; a retry that fails once more is tried
// again; the stamp never goes back, so no later period comes twice.
TEST(WaitingReports, NothingStoredFollowsTheConfigurationAndTheStampNeverGoesBack) {
  ExampleBoard board;
  fs::remove_all(board.dir().path() / "c" / "msg" / "reports");
  ASSERT_EQ(RunAt(board, kClock), 4);
  fs::create_directories(board.dir().path() / "c" / "msg" / "new");
  board.ChangeConfig([](config::ConfigRecord& r) { r.AreaSpec = "FC:\\MSG\\NEW"; });
  board.AddLaterCall();
  {
    // The retry's message file cannot be made, once.
    FaultEnv env(platform::DefaultEnv());
    env.SetTime(kLater);
    env.FailCall(test::Operation::kCreateUnique, 1, platform::kAccessDenied);
    std::string errors;
    EXPECT_EQ(board.Run(env, ExampleBoard::kConfig, &errors), 4);
    EXPECT_NE(errors.find("1 report of this configuration waits to be posted to area "
                          "FC:\\MSG\\NEW"),
              std::string::npos)
        << errors;
  }
  ASSERT_EQ(board.Reports("msg/new").size(), 1u);  // the later period's
  const auto lists = board.Lists();
  const platform::LocalTime latest{2026, 12, 24, 11, 0, 0, 4};
  std::string errors;
  EXPECT_EQ(RunAt(board, latest, ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(board.Reports("msg/new").size(), 2u);
  EXPECT_EQ(board.Lists(), lists);
  EXPECT_EQ(RunAt(board, latest), 0);
  EXPECT_EQ(board.Reports("msg/new").size(), 2u);
}

// A configuration that asks for a report but names no format is a mistake
// the lines say how to mend; setting Send Report to NO lets the waiting
// report go.
TEST(WaitingReports, AnAreaOfNoFormatIsSaidToBeAConfigurationMistake) {
  ExampleBoard board;
  board.ChangeConfig([](config::ConfigRecord& r) { r.AreaSpec = "NONE"; });
  std::string errors;
  EXPECT_EQ(RunAt(board, kClock, ExampleBoard::kConfig, &errors), 3);
  EXPECT_NE(errors.find("a configuration mistake"), std::string::npos) << errors;
  EXPECT_NE(errors.find("set Send Report to NO to post nothing"), std::string::npos) << errors;
  board.ChangeConfig([](config::ConfigRecord& r) { r.SendReport = 0; });
  EXPECT_EQ(RunAt(board, kLater, ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_FALSE(board.JournalLeft());
}

// A run with the clock a year ahead moves the stamp a year on; the next
// run with the right clock says so and how to recover, and still reports
// the call logged since, by its place in the log.
TEST(Clock, AStampLaterThanTheClockIsSaid) {
  ExampleBoard board;
  const platform::LocalTime ahead{2027, 12, 24, 9, 5, 7, 5};
  ASSERT_EQ(RunAt(board, ahead), 0);
  board.AddLaterCall();
  std::string errors;
  EXPECT_EQ(RunAt(board, kLater, ExampleBoard::kConfig, &errors), 0);
  const auto reports = board.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1][1], "Late Sysop    2:250/400 Later Caller");
  EXPECT_EQ(errors,
            "quorvane: the resume stamp 2027-12-24 09:05 is later than the current time "
            "2026-12-24 10:30 (the clock was ahead at an earlier run, or has gone back since); "
            "requests logged before it may be passed over: to report them, run once with "
            "--since DATE\n");
  EXPECT_EQ(RunAt(board, kLater, ExampleBoard::kConfig, &errors), 0);
  EXPECT_EQ(errors, "");
}

// The run's stamp keeps even seconds only: a call the mailer logged in the
// same two-second step, after the run had copied the log (as when the run
// follows the call at once), is reported by the next run, and nothing that
// run already reported comes again.
TEST(Clock, ACallInTheStampsTwoSecondStepIsReportedOnce) {
  ExampleBoard reference;
  ASSERT_EQ(RunAt(reference, kClock), 0);
  ExampleBoard board;
  ASSERT_EQ(RunAt(board, kClock), 0);  // 09:05:07, the stamp 09:05:06
  test::WriteHostFile(board.dir().path() / "c" / "fd" / "fd.log",
                      board.dir().Read("c/fd/fd.log") +
                          "----------  Thu 24 Dec 26, FrontDoor 2.12.SW\r\n"
                          "+ 09:05:07  2:250/500 Quick Caller\r\n"
                          "  09:05:07  SysOp: Quick Sysop\r\n"
                          "* 09:05:07  FREQ: README.TXT\r\n"
                          "* 09:05:07  Sent C:\\FILES\\README.TXT; 100b, 3200 cps\r\n"
                          "+ 09:05:07  Session completed, 1 second\r\n");
  const platform::LocalTime next{2026, 12, 24, 9, 5, 9, 4};
  ASSERT_EQ(RunAt(board, next), 0);
  ASSERT_EQ(RunAt(board, next), 0);
  const auto reports = board.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], reference.Reports()[0]);
  EXPECT_EQ(reports[1][1], "Quick Sysop    2:250/500 Quick Caller");
  EXPECT_EQ(reports[1].size(), 12u);  // one block of ten lines, the tear and origin lines
  EXPECT_NE(board.dir().Read("c/files/files.bbs").find("README.TXT    [01]"), std::string::npos);
}

// A run with a chosen start date reports what the stamp had passed over
// (the call of the 19th, before the example's stamp of the 20th) and
// raises its counters.
TEST(Clock, ARunFromAChosenDate) {
  ExampleBoard board;
  FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  std::string errors;
  const std::vector<std::string> args = {"--since", "2026-12-19", ExampleBoard::kConfig};
  EXPECT_EQ(board.Run(env, args, &errors), 0);
  const auto reports = board.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][0], "Sat 19 Dec 26    21:10:11");
  EXPECT_NE(board.dir().Read("c/nodelist/files.bbs").find("NODEDIFF.A49  [13]"),
            std::string::npos);
}

}  // namespace
}  // namespace qv::quorvane
