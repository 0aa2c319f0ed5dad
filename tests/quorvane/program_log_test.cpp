// The program log: its lines, and that a log that fails changes nothing
// else of the run. The runs here are whole runs of RunQuorvane on a copy
// of the example board, with a fixed clock.
#include "quorvane/program_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "config/config_record.h"
#include "quorvane/run_driver.h"
#include "quorvane_version.h"
#include "platform/posix_env.h"
#include "tests/support/config_file.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/temp_dir.h"

namespace qv::quorvane {
namespace {

namespace fs = std::filesystem;
using platform::DosError;
using platform::Handle;
using platform::LocalTime;

const fs::path kExamples = QV_EXAMPLES_DIR;
const LocalTime kClock{2026, 12, 24, 9, 5, 7, 4};

TEST(ProgramLogLines, SeparatorAndEntries) {
  struct Case {
    LocalTime time;
    std::string separator, entry;
  };
  const Case cases[] = {
      {{2026, 12, 24, 9, 5, 7, 4}, "----------  Thu 24 Dec 26, Quorvane 1.2.3", "+ 09:05:07  text"},
      {{2000, 1, 2, 23, 59, 58, 0}, "----------  Sun 02 Jan 00, Quorvane 1.2.3", "+ 23:59:58  text"},
      {{2107, 6, 30, 0, 0, 0, 6}, "----------  Sat 30 Jun 07, Quorvane 1.2.3", "+ 00:00:00  text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogSeparatorLine(c.time, "1.2.3"), c.separator);
    EXPECT_EQ(LogEntryLine('+', c.time, "text"), c.entry);
  }
  EXPECT_EQ(LogEntryLine('!', kClock, "failed"), "! 09:05:07  failed");
}

// Fails the writes of the program log (the handles OpenAppend gave) from
// the nth one on; every other call goes through untouched.
class FailingLogEnv : public test::EnvWrapper {
 public:
  FailingLogEnv(platform::Env& target, int failFrom) : EnvWrapper(target), failFrom_(failFrom) {}
  DosError OpenAppend(const std::string& path, Handle* h) override {
    if (failFrom_ == 0) return platform::kAccessDenied;
    const DosError code = EnvWrapper::OpenAppend(path, h);
    if (code == platform::kOk) logHandles_.insert(*h);
    return code;
  }
  DosError Write(Handle h, const void* buf, uint32_t n, uint32_t* written) override {
    if (logHandles_.count(h) != 0 && ++logWrites_ >= failFrom_) {
      *written = 0;
      return platform::kDiskWriteError;
    }
    return EnvWrapper::Write(h, buf, n, written);
  }

 private:
  int failFrom_;  // 0: the log cannot be opened at all
  int logWrites_ = 0;
  std::set<Handle> logHandles_;
};

class ProgramLogRun : public ::testing::Test {
 protected:
  // The example board in <dir>/<name>/c, its drive C:, a Fido area; the
  // work files in <dir>/<name>/work.
  void MakeBoard(const std::string& name, const std::string& programLog) {
    const fs::path board = dir_.path() / name;
    fs::create_directories(board / "work");
    fs::copy(kExamples / "c", board / "c", fs::copy_options::recursive);
    fs::create_directories(board / "c" / "msg" / "reports");
    config::ConfigRecord record = config::DecodeConfig(ConfigOf(board));
    record.ProgramLogPath = programLog;
    test::WriteHostFile(board / "c" / "quorvane" / "quorvane.cfg",
                        test::ConfigFileBytes(record));
  }
  static config::ConfigBytes ConfigOf(const fs::path& board) {
    const std::string bytes = test::ReadHostFile(board / "c" / "quorvane" / "quorvane.cfg");
    config::ConfigBytes image{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    return image;
  }
  int Run(const std::string& name, platform::Env& env) {
    const fs::path board = dir_.path() / name;
    platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + (board / "c").string()));
    fs::current_path(board / "work");
    console::Screen screen;
    console::Console console(screen, nullptr);
    errors_.str("");
    const int code =
        RunQuorvane(env, console, CommandLine{.configFile = "C:\\QUORVANE\\QUORVANE.CFG"}, errors_,
                    false);
    fs::current_path(dir_.path());
    platform::SetDefaultDrives(platform::DriveMap());
    return code;
  }
  // Every file of the board but the program log and the configuration
  // (which names it), by path below the board.
  std::map<std::string, std::string> Files(const std::string& name) {
    std::map<std::string, std::string> files;
    const fs::path board = dir_.path() / name;
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
      const std::string file = entry.path().filename().string();
      if (!entry.is_regular_file() || file == "quorvane.log" || file == "quorvane.cfg") continue;
      files[fs::relative(entry.path(), board).string()] =
          test::WithoutMsgIdSerials(test::ReadHostFile(entry.path()));
    }
    return files;
  }
  std::string Log(const std::string& name) {
    return test::ReadHostFile(dir_.path() / name / "c" / "quorvane" / "quorvane.log");
  }

  test::TempDir dir_;
  std::ostringstream errors_;
};

TEST_F(ProgramLogRun, ANormalRunLogsEachStep) {
  MakeBoard("board", "C:\\QUORVANE\\QUORVANE.LOG");
  test::FaultEnv env(platform::DefaultEnv());
  env.SetTime(kClock);
  ASSERT_EQ(Run("board", env), 0);
  EXPECT_EQ(errors_.str(), "");
  const std::string host = (dir_.path() / "board" / "c" / "quorvane" / "quorvane.cfg").string();
  EXPECT_EQ(Log("board"),
            std::string("----------  Thu 24 Dec 26, Quorvane ") + QV_VERSION + "\r\n" +
                "+ 09:05:07  configuration C:\\QUORVANE\\QUORVANE.CFG (" + host + ")\r\n"
                "+ 09:05:07  scanned FrontDoor log C:\\FD\\FD.LOG: 3 requests, 5 files sent\r\n"
                "+ 09:05:07  3 download counters raised in 2 lists\r\n"
                "+ 09:05:07  report posted to area FC:\\MSG\\REPORTS as message 2\r\n"
                "+ 09:05:07  exit code 0\r\n");
}

// The same run with no log, with a log that cannot be opened, and with a
// log whose writes fail from the first, second, ... on: the same exit
// code, the same message, counters, stamp and work files, byte for byte.
TEST_F(ProgramLogRun, ALogThatFailsChangesNothingElse) {
  MakeBoard("plain", "");
  test::FaultEnv plainEnv(platform::DefaultEnv());
  plainEnv.SetTime(kClock);
  ASSERT_EQ(Run("plain", plainEnv), 0);
  const auto expected = Files("plain");

  for (int failFrom = 0; failFrom <= 7; ++failFrom) {
    SCOPED_TRACE(failFrom);
    const std::string name = "failing" + std::to_string(failFrom);
    MakeBoard(name, "C:\\QUORVANE\\QUORVANE.LOG");
    test::FaultEnv clock(platform::DefaultEnv());
    clock.SetTime(kClock);
    FailingLogEnv env(clock, failFrom);
    ASSERT_EQ(Run(name, env), 0);
    const auto files = Files(name);
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
      EXPECT_TRUE(files.count(path) == 1 && files.at(path) == bytes) << path;
    }
    const std::string errors = errors_.str();
    const std::string log = "C:\\QUORVANE\\QUORVANE.LOG (" +
                            (dir_.path() / name / "c" / "quorvane" / "quorvane.log").string() +
                            ")";
    if (failFrom == 0) {
      EXPECT_EQ(errors, "quorvane: cannot open the program log " + log +
                            ": access denied; the run goes on without it\n");
    } else if (failFrom <= 6) {  // the separator, four steps, the exit code
      EXPECT_EQ(errors, "quorvane: cannot write the program log " + log +
                            ": disk full; the run goes on without it\n");
    } else {
      EXPECT_EQ(errors, "");  // all seven lines written
    }
  }
}

}  // namespace
}  // namespace qv::quorvane
