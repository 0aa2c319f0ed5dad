// The history through whole runs of RunQuorvane on the example board: each
// period recorded once, also when runs are stopped at any file operation;
// a history that fails in any way costs the run nothing (the lists, the
// report and the stamp as without a history, one warning) and the next run
// that can records the period.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/dry_run.h"
#include "quorvane/status.h"
#include "tests/quorvane/example_board.h"
#include "tests/support/fault_env.h"
#include "tests/support/history_rows.h"
#include "tests/support/processes.h"

namespace qv::quorvane {
namespace {

using Board = test::ExampleBoard;
using test::RecordedCalls;

const platform::LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};

// The example log's three requests, as the history holds them.
const std::vector<std::string> kExampleCalls = {
    "20261221094711 2:280/1234|The Example BBS|John Doe|FILES+,NODELIST.Z*+|"
    "ALLFILES.ZIP=C:\\FILES\\ALLFILES.ZIP,NODELIST.Z55=C:\\NODELIST\\NODELIST.Z55",
    "20261221180240 2:2426/1200|Box of Bits|Mary Major|QUORVANE.ZIP+,ALLFILES.ZIP+|"
    "QUORVANE.ZIP=C:\\FILES\\QUORVANE.ZIP,ALLFILES.ZIP=C:\\FILES\\ALLFILES.ZIP",
    "20261222021520 1:234/567|Night Owl BBS|Pete Point|FILES+|"
    "ALLFILES.ZIP=C:\\FILES\\ALLFILES.ZIP",
};

std::string HistoryOf(const Board& board) { return (board.dir().path() / "history.db").string(); }

int RunWithHistory(Board& board, test::FaultEnv& env, std::string* errors = nullptr) {
  env.SetTime(kClock);
  return board.Run(env, {"--history", HistoryOf(board), Board::kConfig}, errors);
}

int RunWithHistory(Board& board, std::string* errors = nullptr) {
  test::FaultEnv env(platform::DefaultEnv());
  return RunWithHistory(board, env, errors);
}

// Periods that hold calls; a run finds no new call has a period of none.
int64_t PeriodsWithCalls(const Board& board) {
  return test::HistoryNumber(HistoryOf(board), "SELECT count(*) FROM periods WHERE calls > 0");
}

TEST(HistoryRun, EachPeriodIsRecordedOnceWithEveryNameAndFile) {
  Board board;
  ASSERT_EQ(RunWithHistory(board), 0);
  EXPECT_EQ(RecordedCalls(HistoryOf(board)), kExampleCalls);
  ASSERT_EQ(RunWithHistory(board), 0);
  EXPECT_EQ(RecordedCalls(HistoryOf(board)), kExampleCalls);
  board.AddLaterCall();
  ASSERT_EQ(RunWithHistory(board), 0);
  std::vector<std::string> calls = kExampleCalls;
  calls.push_back("20261224100011 2:250/400|Later Caller|Late Sysop|QUORVANE.ZIP+|"
                  "QUORVANE.ZIP=C:\\FILES\\QUORVANE.ZIP");
  EXPECT_EQ(RecordedCalls(HistoryOf(board)), calls);
  EXPECT_EQ(PeriodsWithCalls(board), 2);
  EXPECT_EQ(test::HistoryNumber(HistoryOf(board), "SELECT count(*) FROM periods"), 3);
  EXPECT_FALSE(board.JournalLeft());
}

// Stopped at every file operation, then run to the end: the calls once,
// in one period, and nothing of the period left in the work directory.
TEST(HistoryRun, AStoppedRunIsRecordedOnce) {
  bool completed = false;
  for (uint64_t cut = 1; !completed; ++cut) {
    SCOPED_TRACE("stopped at operation " + std::to_string(cut));
    Board board;
    const int stopped = test::ExitCodeInChild([&] {
      test::FaultEnv env(platform::DefaultEnv());
      env.DieAt(test::Operation::kAny, cut, cut % 2 == 0 ? 0 : 5);
      return RunWithHistory(board, env);
    });
    if (stopped != test::FaultEnv::kDiedExitCode) {
      ASSERT_EQ(stopped, 0);
      completed = true;
    } else {
      ASSERT_EQ(RunWithHistory(board), 0);
    }
    EXPECT_EQ(RecordedCalls(HistoryOf(board)), kExampleCalls);
    EXPECT_EQ(PeriodsWithCalls(board), 1);
    EXPECT_FALSE(board.JournalLeft());
    EXPECT_EQ(board.Leftovers(), std::vector<std::string>{});
    if (HasFailure()) break;
  }
}

// What a run leaves besides the history, to compare byte for byte.
struct Results {
  std::map<std::string, std::string> lists;
  std::vector<std::vector<std::string>> reports;
  std::string stamp;
  bool operator==(const Results&) const = default;
};

Results ResultsOf(const Board& board) {
  return {board.Lists(), board.Reports(), board.dir().Read("c/quorvane/quorvane.dat")};
}

// Every page of the file but the first (its layout) overwritten.
void DamagePages(const std::string& path) {
  std::string file = test::ReadHostFile(path);
  for (size_t i = 4096; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  test::WriteHostFile(path, file);
}

// One way for the history to fail: `make` breaks it for the board and
// returns the history's path, with what puts it right in *mend.
struct Failing {
  const char* what;
  std::function<std::string(Board&, std::function<void()>* mend)> make;
  bool fullDisk = false;  // the run goes in a child whose files cannot grow past 16 KiB
};

int RunInChildWithFullDisk(Board& board, const std::string& history) {
  return test::ExitCodeInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(kClock);
    return board.Run(env, {"--history", history, Board::kConfig}, nullptr);
  });
}

TEST(HistoryRun, AFailingHistoryCostsTheRunNothingAndTheNextRunRecords) {
  Board plain;
  {
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(kClock);
    ASSERT_EQ(plain.Run(env), 0);
  }
  const Results expected = ResultsOf(plain);
  const auto removeHistory = [](Board& board) {
    return [&board] { std::filesystem::remove(HistoryOf(board)); };
  };
  const std::vector<Failing> cases = {
      {"its directory is missing",
       [](Board& board, std::function<void()>* mend) {
         *mend = [&board] { std::filesystem::create_directory(board.dir().path() / "gone"); };
         return (board.dir().path() / "gone" / "history.db").string();
       }},
      {"it is no database",
       [&](Board& board, std::function<void()>* mend) {
         test::WriteHostFile(HistoryOf(board), std::string(4096, 'x'));
         *mend = removeHistory(board);
         return HistoryOf(board);
       }},
      {"it is damaged",
       [&](Board& board, std::function<void()>* mend) {
         Board other;
         EXPECT_EQ(RunWithHistory(other), 0);
         test::CheckpointHistory(HistoryOf(other));
         std::filesystem::copy_file(HistoryOf(other), HistoryOf(board));
         DamagePages(HistoryOf(board));
         *mend = removeHistory(board);
         return HistoryOf(board);
       }},
      {"another program holds it past the timeout",
       [](Board& board, std::function<void()>* mend) {
         auto holder = std::make_shared<test::HistoryWriterInChild>(HistoryOf(board));
         EXPECT_TRUE(holder->holding());
         *mend = [holder] { holder->Release(); };
         return HistoryOf(board);
       }},
      {"its disk is full",
       [](Board& board, std::function<void()>* mend) {
         *mend = [] {};
         return HistoryOf(board);
       },
       true},
  };
  for (const Failing& failing : cases) {
    SCOPED_TRACE(failing.what);
    Board board;
    std::function<void()> mend;
    const std::string history = failing.make(board, &mend);
    std::string errors;
    if (failing.fullDisk) {
      EXPECT_EQ(RunInChildWithFullDisk(board, history), 0);
    } else {
      test::FaultEnv env(platform::DefaultEnv());
      env.SetTime(kClock);
      EXPECT_EQ(board.Run(env, {"--history", history, Board::kConfig}, &errors), 0);
      EXPECT_EQ(errors.rfind("quorvane: the period of 2026-12-24 09:05 is not recorded in the "
                             "history: history " + history, 0),
                0u)
          << errors;
      EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    }
    EXPECT_EQ(ResultsOf(board), expected);
    const std::string log = board.dir().Read("c/quorvane/quorvane.log");
    EXPECT_NE(log.find("! "), std::string::npos) << log;
    EXPECT_TRUE(board.JournalLeft());
    mend();
    test::FaultEnv env(platform::DefaultEnv());
    env.SetTime(kClock);
    ASSERT_EQ(board.Run(env, {"--history", history, Board::kConfig}, &errors), 0) << errors;
    EXPECT_EQ(RecordedCalls(history), kExampleCalls);
    EXPECT_EQ(ResultsOf(board), expected);
    EXPECT_FALSE(board.JournalLeft());
  }
}

// What --status prints for the board.
std::string StatusOf(Board& board) {
  std::ostringstream out, errors;
  platform::SetDefaultDrives(
      platform::DriveMap::Parse("C=" + (board.dir().path() / "c").string()));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(board.dir().path() / "work");
  CommandLine line;
  line.command = Command::kStatus;
  line.configFile = Board::kConfig;
  ShowStatus(platform::DefaultEnv(), line, out, errors);
  std::filesystem::current_path(before);
  return out.str();
}

// A period whose history cannot be reached waits, and --status says so; if
// someone removes its staged requests it still ends, with a warning, so
// that its journal does not wait for ever.
TEST(HistoryRun, AWaitingPeriodIsShownAndEndsWhenItsRequestsAreGone) {
  Board board;
  {
    test::HistoryWriterInChild holder(HistoryOf(board));
    ASSERT_EQ(RunWithHistory(board), 0);
  }
  ASSERT_TRUE(board.JournalLeft());
  for (const auto& entry : std::filesystem::directory_iterator(board.dir().path() / "work")) {
    if (entry.path().filename().string().rfind("qvnh0", 0) == 0) {
      std::filesystem::remove(entry.path());
    }
  }
  EXPECT_NE(StatusOf(board).find("requests wait to be recorded in the history " +
                                 HistoryOf(board)),
            std::string::npos);
  std::string errors;
  ASSERT_EQ(RunWithHistory(board, &errors), 0);
  EXPECT_NE(errors.find("for the history are gone (QVNH0001.$$$)"), std::string::npos) << errors;
  EXPECT_FALSE(board.JournalLeft());
  EXPECT_EQ(RecordedCalls(HistoryOf(board)), std::vector<std::string>{});
}

// A scan with a history stopped before its period began leaves the staged
// requests; a run without a history removes them.
TEST(HistoryRun, ARunWithoutAHistoryRemovesStagedRequestsLeftBehind) {
  Board board;
  board.dir().Write("work/qvnhist.$$$", "CALL\tMon 21 Dec 26\t09:47:11\t2:280/1 X\t\r\n");
  test::FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  ASSERT_EQ(board.Run(env), 0);
  EXPECT_FALSE(board.dir().Exists("work/qvnhist.$$$"));
}

TEST(HistoryRun, ADryRunRecordsNothing) {
  Board board;
  std::ostringstream out, errors;
  platform::SetDefaultDrives(
      platform::DriveMap::Parse("C=" + (board.dir().path() / "c").string()));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(board.dir().path() / "work");
  CommandLine line;
  line.command = Command::kDryRun;
  line.configFile = Board::kConfig;
  line.history = HistoryOf(board);
  EXPECT_EQ(DryRun(platform::DefaultEnv(), line, out, errors), 0) << errors.str();
  std::filesystem::current_path(before);
  EXPECT_FALSE(std::filesystem::exists(HistoryOf(board)));
}

}  // namespace
}  // namespace qv::quorvane
