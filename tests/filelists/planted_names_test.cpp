// The real quorvane program, run as root in a directory where others may
// write: a link (or other file) planted under a name the run writes never
// redirects a write, and the planted target keeps its bytes and its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config_record.h"
#include "tests/support/config_file.h"
#include "tests/support/temp_dir.h"

namespace qv::filelists {
namespace {

namespace fs = std::filesystem;

const fs::path kLogData = QV_LOGSCAN_DATA;
const std::string kList =
    "ALLFILES.ZIP [07] All files\r\nNEWFILES.TXT [00] New files\r\nOTHER.ZIP [03]\r\n";
const std::string kRaised =
    "ALLFILES.ZIP [10] All files\r\nNEWFILES.TXT [01] New files\r\nOTHER.ZIP [03]\r\n";
const std::string kVictim = "root:secret:0:0\n";

struct Planted {
  const char* name;  // under the run's directory
  enum { kLink, kFifo } kind;
  int exitCode;
  const char* errors;  // standard error of the run
  bool listRaised;
};

TEST(PlantedNames, NeverRedirectAWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "the planted files matter when root runs";
  const char* bin = std::getenv("QV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const fs::path program = fs::path(bin) / "quorvane" / "quorvane";
  const Planted cases[] = {
      {"FFTMP.$$$", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): FFTMP.$$$\n", false},
      {"fftmp.$$$", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): FFTMP.$$$\n", false},
      {"QVN.DAT", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): QVN.DAT\n", false},
      {"qvn.dat", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): QVN.DAT\n", false},
      {"QVNLOG.$$$", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): QVNLOG.$$$\n", false},
      {"QVNLog.$$$", Planted::kFifo, 5, "quorvane: Runtime error 5 (access denied): QVNLOG.$$$\n", false},
      {"FFTMP.$$$", Planted::kFifo, 5, "quorvane: Runtime error 5 (access denied): FFTMP.$$$\n", false},
      {"QVNPEND.$$$", Planted::kLink, 5, "quorvane: Runtime error 5 (access denied): QVNPEND.$$$\n", false},
      {"qvnpend.$$$", Planted::kFifo, 5, "quorvane: Runtime error 5 (access denied): QVNPEND.$$$\n", false},
      {"c/files/files.$$$", Planted::kLink, 0, "", true},
      {"c/files/FILES.$$$", Planted::kLink, 0, "", true},
      // The stamp is read through the link (its first bytes, a time to come:
      // nothing reported) and then replaced by a file of its own.
      {"quorvane.dat", Planted::kLink, 0, "", false},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.Write("c/fd/fd.log",
              test::ReadHostFile(kLogData / "frontdoor_session" / "mailer.log"));
    dir.Write("stamp", test::ReadHostFile(kLogData / "frontdoor_session" / "quorvane.dat"));
    fs::copy_file(dir.path() / "stamp", dir.path() / "quorvane.dat");
    dir.Write("c/files/files.bbs", kList);
    config::ConfigRecord record;
    record.SysopName = "John Sysop";
    record.BbsName = "Test Board";
    record.BbsAddress = "2:280/5";
    record.MailerLogPath = "C:\\FD\\FD.LOG";
    record.MailerName = "FRONTDOOR";
    record.UpdateFilesBbs = 1;
    record.SendReport = 1;
    record.AreaSpec = "FC:\\MSGS";
    fs::create_directory(dir.path() / "c" / "msgs");
    dir.Write("quorvane.cfg", test::ConfigFileBytes(record));
    const fs::path victim = dir.path() / "victim";
    dir.Write("victim", kVictim);
    fs::permissions(victim, fs::perms(0600));
    if (fs::exists(dir.path() / c.name)) fs::remove(dir.path() / c.name);
    if (c.kind == Planted::kLink) {
      fs::create_symlink(victim, dir.path() / c.name);
    } else {
      ASSERT_EQ(mkfifo((dir.path() / c.name).c_str(), 0666), 0);
    }
    const std::string command = "QUORVANE_DRIVES='C=" + (dir.path() / "c").string() + "' '" +
                                program.string() + "' 2>errors.txt </dev/null >/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode);
    EXPECT_EQ(dir.Read("errors.txt"), c.errors);
    EXPECT_EQ(test::ReadHostFile(victim), kVictim);
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
    EXPECT_EQ(dir.Read("c/files/files.bbs"), c.listRaised ? kRaised : kList);
    // The stamp moves on (with the log's last line) only in a run that ends well.
    EXPECT_EQ(dir.Read("quorvane.dat").size(), c.exitCode == 0 ? 16u : 4u);
  }
}

}  // namespace
}  // namespace qv::filelists
