// A run stopped at any file operation (killed, without any cleanup) and
// then run again: the period's raises are applied exactly once and its
// report is posted exactly once, whatever the moment of the stop. Whole
// runs of RunQuorvane on a copy of the example board, with a fixed clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/area_factory.h"
#include "platform/posix_env.h"
#include "quorvane/pending_work.h"
#include "quorvane/run_driver.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = QV_EXAMPLES_DIR;
const platform::LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};

// The example board in <dir>/c (drive C:) with its Fido report area, the
// work files in <dir>/work.
class Board {
 public:
  Board() {
    fs::copy(kExamples / "c", dir_.path() / "c", fs::copy_options::recursive);
    fs::create_directories(dir_.path() / "c" / "msg" / "reports");
    fs::create_directories(dir_.path() / "work");
  }
  int Run(platform::Env& env) {
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + (dir_.path() / "c").string()));
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path() / "work");
    console::Screen screen;
    console::Console console(screen, nullptr);
    std::ostringstream errors;
    const int code = RunQuorvane(env, console, {"C:\\QUORVANE\\QUORVANE.CFG"}, errors, false);
    fs::current_path(before);
    return code;
  }
  std::map<std::string, std::string> Lists() const {
    return {{"files", dir_.Read("c/files/files.bbs")},
            {"nodelist", dir_.Read("c/nodelist/files.bbs")}};
  }
  // The body lines of every message that carries report lines (an empty
  // report holds only the tear and origin lines).
  std::vector<std::vector<std::string>> Reports() const {
    std::vector<std::vector<std::string>> reports;
    for (const test::ReadMessage& m :
         test::ReadArea(platform::DefaultEnv(), msgbase::AreaFormat::kFido,
                        (dir_.path() / "c" / "msg" / "reports").string())) {
      const std::vector<std::string> body = test::BodyLinesOf(m.text);
      if (body.size() > 2) reports.push_back(body);
    }
    return reports;
  }
  // Any file of a waiting period in the work directory.
  bool JournalLeft() const {
    for (const auto& entry : fs::directory_iterator(dir_.path() / "work")) {
      const std::string name = entry.path().filename().string();
      if (name.size() == 12 && (name.rfind("qvn", 0) == 0 || name.rfind("QVN", 0) == 0)) {
        return true;
      }
    }
    return false;
  }

 private:
  test::TempDir dir_;
};

int RunWithClock(Board& board) {
  test::FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  return board.Run(env);
}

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
      if (completed || HasFailure()) break;
    }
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
