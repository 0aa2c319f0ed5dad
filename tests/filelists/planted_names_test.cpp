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
// The list after a successful run: the first counter goes up by three with a decimal carry (07 + 3
// = 10), the second by one (00 to 01), and the third stays at 03. Each field keeps its two digits,
// so the list's length does not change.
const std::string kRaised =
    "ALLFILES.ZIP [10] All files\r\nNEWFILES.TXT [01] New files\r\nOTHER.ZIP [03]\r\n";
const std::string kVictim = "root:secret:0:0\n";

struct Planted {
  const char* name;  // under the run's directory
  enum { kLink, kFifo, kOthersFile, kWritableByAll } kind;
  int exitCode;
  const char* errors;  // standard error of the run
  // Chooses kRaised or kList as the expected list. It does not follow from exitCode: the
  // quorvane.dat case ends with 0 and still leaves the list alone.
  bool listRaised;
};

// A journal as a stopped run of this very configuration would have left
// it: its list still to raise from the planted sent list, its report to
// post.
std::string PlantedJournal(const fs::path& dir) {
  return "PERIOD\t" + (dir / "quorvane.cfg").string() + "\tFC:\\MSGS\t7FFFFFFF\t1\t1\r\n";
}

TEST(PlantedNames, NeverRedirectAWriteNorTrustAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "the planted files matter when root runs";
  const char* bin = std::getenv("QV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const fs::path program = fs::path(bin) / "quorvane" / "quorvane";
  const Planted cases[] = {
      {"FFTMP.$$$", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): FFTMP.$$$ (<dir>/FFTMP.$$$): "
       "refused: it is a symbolic link\n", false},
      {"fftmp.$$$", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): FFTMP.$$$ (<dir>/fftmp.$$$): "
       "refused: it is a symbolic link\n", false},
      {"QVN.DAT", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): QVN.DAT (<dir>/QVN.DAT): "
       "refused: it is a symbolic link\n", false},
      {"qvn.dat", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): QVN.DAT (<dir>/qvn.dat): "
       "refused: it is a symbolic link\n", false},
      {"QVNLOG.$$$", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): QVNLOG.$$$ (<dir>/QVNLOG.$$$): "
       "refused: it is a symbolic link\n", false},
      {"QVNLog.$$$", Planted::kFifo, 5,
       "quorvane: Runtime error 5 (access denied): QVNLOG.$$$ (<dir>/QVNLog.$$$): "
       "refused: it is not a regular file\n", false},
      {"FFTMP.$$$", Planted::kFifo, 5,
       "quorvane: Runtime error 5 (access denied): FFTMP.$$$ (<dir>/FFTMP.$$$): "
       "refused: it is not a regular file\n", false},
      {"QVNP0001.$$$", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): QVNP0001.$$$ (<dir>/QVNP0001.$$$): "
       "refused: it is a symbolic link\n", false},
      {"qvnp0001.$$$", Planted::kFifo, 5,
       "quorvane: Runtime error 5 (access denied): QVNP0001.$$$ (<dir>/qvnp0001.$$$): "
       "refused: it is not a regular file\n", false},
      {"QVNLOCK.$$$", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): QVNLOCK.$$$ (<dir>/QVNLOCK.$$$): "
       "refused: it is a symbolic link\n", false},
      {"c/qv.log", Planted::kLink, 5,
       "quorvane: Runtime error 5 (access denied): C:\\QV.LOG (<dir>/c/qv.log): "
       "refused: it is a symbolic link\n", false},
      {"c/qv.log", Planted::kFifo, 5,
       "quorvane: Runtime error 5 (access denied): C:\\QV.LOG (<dir>/c/qv.log): "
       "refused: it is not a regular file\n", false},
      {"c/files/files.$$$", Planted::kLink, 0, "", true},
      {"c/files/FILES.$$$", Planted::kLink, 0, "", true},
      // The stamp is read through the link (its first bytes, a time to come:
      // nothing reported, which is said) and then replaced by a file of its
      // own.
      {"quorvane.dat", Planted::kLink, 0, "quorvane: the resume stamp 2038-03-15 13:59 is later "
       "than the current time *", false},
      // Files of another user, or files every user may write, under the
      // names the run reads back: refused, nothing of them used.
      {"QVNP0001.$$$", Planted::kOthersFile, 5,
       "quorvane: Runtime error 5 (access denied): QVNP0001.$$$ (<dir>/QVNP0001.$$$): "
       "refused: it belongs to another user\n", false},
      {"qvnp0001.$$$", Planted::kWritableByAll, 5,
       "quorvane: Runtime error 5 (access denied): QVNP0001.$$$ (<dir>/qvnp0001.$$$): "
       "refused: group or others may write it\n", false},
      {"QVN.DAT", Planted::kOthersFile, 5,
       "quorvane: Runtime error 5 (access denied): QVN.DAT (<dir>/QVN.DAT): "
       "refused: it belongs to another user\n", false},
      {"QVNLOG.$$$", Planted::kWritableByAll, 5,
       "quorvane: Runtime error 5 (access denied): QVNLOG.$$$ (<dir>/QVNLOG.$$$): "
       "refused: group or others may write it\n", false},
      {"FFTMP.$$$", Planted::kOthersFile, 5,
       "quorvane: Runtime error 5 (access denied): FFTMP.$$$ (<dir>/FFTMP.$$$): "
       "refused: it belongs to another user\n", false},
      {"QVNLOCK.$$$", Planted::kOthersFile, 5,
       "quorvane: Runtime error 5 (access denied): QVNLOCK.$$$ (<dir>/QVNLOCK.$$$): "
       "refused: it belongs to another user\n", false},
      {"c/qv.log", Planted::kOthersFile, 5,
       "quorvane: Runtime error 5 (access denied): C:\\QV.LOG (<dir>/c/qv.log): "
       "refused: it belongs to another user\n", false},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.kind));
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
    record.ProgramLogPath = "C:\\QV.LOG";
    record.UpdateFilesBbs = 1;
    record.SendReport = 1;
    record.AreaSpec = "FC:\\MSGS";
    fs::create_directory(dir.path() / "c" / "msgs");
    dir.Write("quorvane.cfg", test::ConfigFileBytes(record));
    const fs::path victim = dir.path() / "victim";
    dir.Write("victim", kVictim);
    fs::permissions(victim, fs::perms(0600));
    const fs::path planted = dir.path() / c.name;
    if (fs::exists(fs::symlink_status(planted))) fs::remove(planted);
    switch (c.kind) {
      case Planted::kLink:
        fs::create_symlink(victim, planted);
        break;
      case Planted::kFifo:
        ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
        break;
      case Planted::kOthersFile:
      case Planted::kWritableByAll:
        // A journal naming a sent list and a report, planted with them.
        dir.Write(c.name, PlantedJournal(dir.path()));
        dir.Write("QVNS0001.$$$", "C:\\FILES\\ALLFILES.ZIP\r\n");
        dir.Write("QVNR0001.$$$", "Planted report\r\n");
        if (c.kind == Planted::kOthersFile) {
          ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        } else {
          fs::permissions(planted, fs::perms(0666));
        }
        break;
    }
    const std::string plantedBytes =
        fs::is_regular_file(fs::symlink_status(planted)) ? test::ReadHostFile(planted) : "";
    const std::string command = "QUORVANE_DRIVES='C=" + (dir.path() / "c").string() + "' '" +
                                program.string() + "' 2>errors.txt </dev/null >/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode);
    // A "*" ends what is fixed of the line.
    std::string errors = c.errors;
    if (const size_t at = errors.find("<dir>"); at != std::string::npos) {
      errors.replace(at, 5, dir.path().string());
    }
    const size_t fixed = errors.find('*');
    EXPECT_EQ(dir.Read("errors.txt").substr(0, fixed), errors.substr(0, fixed));
    EXPECT_EQ(test::ReadHostFile(victim), kVictim);
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
    EXPECT_EQ(dir.Read("c/files/files.bbs"), c.listRaised ? kRaised : kList);
    // The stamp moves on (with the log's last line) only in a run that ends well.
    EXPECT_EQ(dir.Read("quorvane.dat").size(), c.exitCode == 0 ? 16u : 4u);
    if (c.exitCode != 0) {
      EXPECT_EQ(dir.Read("quorvane.dat"), dir.Read("stamp"));  // the stamp never moved
      EXPECT_TRUE(fs::is_empty(dir.path() / "c" / "msgs"));   // nothing posted
    }
    if (!plantedBytes.empty()) {
      EXPECT_EQ(test::ReadHostFile(planted), plantedBytes);
    }
  }
}

}  // namespace
}  // namespace qv::filelists
