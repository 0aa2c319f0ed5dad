// The real quorvane program on a board in a temporary directory: the log
// is scanned and the counters of the sent files are raised.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config_record.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"

namespace qv::logscan {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process on a small board in a temporary directory and judges
// it by exit code, standard error and the files it leaves. The fixture lays down the log, the
// saved stamp and three file lists before each test. A test must then write a configuration before
// it calls Run, and compares the lists and the stamp with their earlier contents.
const fs::path kData = QV_LOGSCAN_DATA;

class QuorvaneRun : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so a missing QV_BIN_DIR or program
  // shows up as a setup failure rather than as a wrong exit code.
  void SetUp() override {
    const char* bin = std::getenv("QV_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    program_ = fs::path(bin) / "quorvane" / "quorvane";
    ASSERT_TRUE(fs::exists(program_));
    dir.Write("c/fd/fd.log", test::ReadHostFile(kData / "frontdoor_session" / "mailer.log"));
    dir.Write("quorvane.dat", test::ReadHostFile(kData / "frontdoor_session" / "quorvane.dat"));
    dir.Write("c/files/files.bbs",
              "ALLFILES.ZIP [07] All files\r\nNEWFILES.TXT [00] New files\r\nOTHER.ZIP [03]\r\n");
    dir.Write("c/nodelist/FILES.BBS", "NODELIST.Z14 [41] Nodelist\r\n");
    dir.Write("c/docs/files.bbs", "README.TXT [x5] Read me\r\n");
  }

  void WriteConfig(const std::string& logPath) {
    config::ConfigRecord record;
    record.SysopName = "John Sysop";
    record.BbsName = "Test Board";
    record.BbsAddress = "2:280/5";
    record.MailerLogPath = logPath;
    record.MailerName = "FRONTDOOR";
    record.UpdateFilesBbs = 1;
    record.SendReport = 0;
    dir.Write("quorvane.cfg", test::ConfigFileBytes(record));
  }

  // Runs quorvane in the directory with drive C mapped to its "c" folder,
  // in a session of its own (no terminal, as from cron); the exit code,
  // standard error in *errors.
  int Run(std::string* errors) {
    // The setsid option -w waits for the program and passes on its exit code; without it the files
    // could be read before the scan is done. errors.txt is a relative name read back through dir,
    // so the temporary directory has to be the current one.
    const std::string command = "QUORVANE_DRIVES='C=" + (dir.path() / "c").string() +
                                "' setsid -w '" + program_.string() +
                                "' 2>errors.txt </dev/null >/dev/null";
    const int status = std::system(command.c_str());
    *errors = dir.Read("errors.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir dir;
  fs::path program_;
};

// The log raises ALLFILES.ZIP by three, from 07 to 10, so the carry keeps the two-digit width. The
// unreadable counter x5 counts as zero and becomes 01, and OTHER.ZIP, which was not sent, keeps
// its 03.
TEST_F(QuorvaneRun, ScansTheLogAndRaisesTheCounters) {
  WriteConfig("C:\\FD\\FD.LOG");
  const std::string oldStamp = dir.Read("quorvane.dat");
  std::string errors;
  EXPECT_EQ(Run(&errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(dir.Read("c/files/files.bbs"),
            "ALLFILES.ZIP [10] All files\r\nNEWFILES.TXT [01] New files\r\nOTHER.ZIP [03]\r\n");
  EXPECT_EQ(dir.Read("c/nodelist/FILES.BBS"), "NODELIST.Z14 [42] Nodelist\r\n");
  EXPECT_EQ(dir.Read("c/docs/files.bbs"), "README.TXT [01] Read me\r\n");
  EXPECT_FALSE(dir.Exists("qvn.dat"));
  EXPECT_FALSE(dir.Exists("fftmp.$$$"));
  EXPECT_FALSE(dir.Exists("qvnlog.$$$"));
  // Sixteen bytes is the long form of the stamp file, the four-byte stamp followed by the record
  // of the last log line.
  EXPECT_EQ(dir.Read("quorvane.dat").size(), 16u);
  EXPECT_NE(dir.Read("quorvane.dat"), oldStamp);
}

TEST_F(QuorvaneRun, MissingLogEndsWithCodeTwo) {
  WriteConfig("C:\\FD\\GONE.LOG");
  const std::string oldStamp = dir.Read("quorvane.dat");
  std::string errors;
  EXPECT_EQ(Run(&errors), 2);
  EXPECT_EQ(errors, "quorvane: error accessing log file C:\\FD\\GONE.LOG (" +
                        (dir.path() / "c" / "fd" / "gone.log").string() + "): no such file\n");
  // A run that fails to open the log must leave the stamp and the counters as they were, so that a
  // later run can still count the same lines.
  EXPECT_EQ(dir.Read("quorvane.dat"), oldStamp);
  EXPECT_FALSE(dir.Exists("qvn.dat"));
  EXPECT_EQ(dir.Read("c/files/files.bbs"),
            "ALLFILES.ZIP [07] All files\r\nNEWFILES.TXT [00] New files\r\nOTHER.ZIP [03]\r\n");
}

// Two bytes are fewer than the four of a stamp, so the run ends with code 100 and leaves the
// damaged file untouched.
TEST_F(QuorvaneRun, ShortStampIsARuntimeError) {
  WriteConfig("C:\\FD\\FD.LOG");
  dir.Write("quorvane.dat", "ab");
  std::string errors;
  EXPECT_EQ(Run(&errors), 100);
  EXPECT_EQ(errors, "quorvane: Runtime error 100 (read past end): QUORVANE.DAT (" +
                        (dir.path() / "quorvane.dat").string() + "): cut short\n");
  EXPECT_EQ(dir.Read("quorvane.dat"), "ab");
}

}  // namespace
}  // namespace qv::logscan
