// Why a file operation failed, told from real files: the host path a DOS
// path leads to and the reason in plain words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* path;
  DosError code;
  const char* host;  // below the temporary directory; "" for none
  const char* reason;  // "<dir>" stands for the temporary directory
};

// Permissions mean nothing to root: the cases run as the user nobody then,
// who owns the tree, as a sysop owns the board's files.
constexpr uid_t kNobody = 65534;
constexpr uid_t kAnotherUser = 1234;

std::string WithDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>")) {
    text.replace(at, 5, dir);
  }
  return text;
}

// The board: drive C: in <dir>/c, drive E: mapped to a directory that
// does not exist.
void MakeBoard(const test::TempDir& dir) {
  fs::create_directories(dir.path() / "c" / "fd");
  fs::create_directories(dir.path() / "c" / "adir");
  fs::create_directories(dir.path() / "c" / "ro");
  fs::create_directories(dir.path() / "c" / "closed");
  for (const char* name : {"fd/fd.log", "secret.log", "ro.txt", "two.dat", "group.dat",
                           "others.dat", "closed/x.log"}) {
    dir.Write(std::string("c/") + name, "bytes");
  }
  fs::create_hard_link(dir.path() / "c" / "two.dat", dir.path() / "c" / "two2.dat");
  fs::create_symlink(dir.path() / "c" / "fd" / "fd.log", dir.path() / "c" / "link.dat");
  fs::create_symlink(dir.path() / "c" / "gone", dir.path() / "c" / "dangling");
  ASSERT_EQ(mkfifo((dir.path() / "c" / "fifo").c_str(), 0644), 0);
  fs::permissions(dir.path() / "c" / "group.dat", fs::perms(0664));
  // Another user's file that this one may write: else its permissions tell why.
  fs::permissions(dir.path() / "c" / "others.dat", fs::perms(0666));
  fs::permissions(dir.path() / "c" / "secret.log", fs::perms::none);
  fs::permissions(dir.path() / "c" / "ro.txt", fs::perms(0444));
  if (geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((dir.path() / "c" / "others.dat").c_str(), kAnotherUser, kAnotherUser), 0);
  }
  fs::permissions(dir.path() / "c" / "ro", fs::perms(0555));
  fs::permissions(dir.path() / "c" / "closed", fs::perms::none);
}

TEST(ExplainFailure, HostPathAndReasonFromTheFiles) {
  const Case cases[] = {
      {"C:\\FD\\GONE.LOG", kFileNotFound, "c/fd/gone.log", "no such file"},
      {"c:/Fd/Gone.Log", kFileNotFound, "c/fd/gone.log", "no such file"},
      {"C:\\NONE\\SUB\\X.LOG", kPathNotFound, "c/none/sub/x.log", "no such directory <dir>/c/none"},
      {"C:\\FD\\FD.LOG\\X", kPathNotFound, "c/fd/fd.log/x", "<dir>/c/fd/fd.log is not a directory"},
      {"C:\\CLOSED\\X.LOG", kAccessDenied, "c/closed/x.log",
       "permission denied: the directory <dir>/c/closed cannot be read"},
      {"D:\\X.LOG", kPathNotFound, "", "drive D: is not mapped; set QUORVANE_DRIVES"},
      {"e:\\X.LOG", kPathNotFound, "e/x.log",
       "no such directory <dir>/e, which QUORVANE_DRIVES gives for drive E:"},
      {"C:\\A|B", kPathNotFound, "", "not a path DOS can name"},
      // A path without a drive starts in the current directory.
      {"NONE\\QVN.DAT", kPathNotFound, "none/qvn.dat", "no such directory <dir>/none"},
      {"c\\FD\\FD.LOG", kReadPastEnd, "c/fd/fd.log", "cut short"},
      // Codes that say it all.
      {"C:\\FD\\FD.LOG", kDiskWriteError, "c/fd/fd.log", "disk full"},
      {"C:\\FD\\FD.LOG", kLockViolation, "c/fd/fd.log", "locked by another program"},
      {"C:\\FD\\FD.LOG", kReadPastEnd, "c/fd/fd.log", "cut short"},
      // A file wanted, a directory found, and the other way round ("\" at
      // the end names a directory).
      {"C:\\ADIR", kAccessDenied, "c/adir", "is a directory"},
      {"C:\\FD\\FD.LOG\\", kPathNotFound, "c/fd/fd.log", "not a directory"},
      {"C:\\NEW\\", kPathNotFound, "c/new", "no such directory"},
      // Permissions.
      {"C:\\RO\\", kAccessDenied, "c/ro", "permission denied: the directory is read-only"},
      {"C:\\RO\\1.MSG", kAccessDenied, "c/ro/1.msg",
       "permission denied: the directory <dir>/c/ro is read-only"},
      {"C:\\SECRET.LOG", kAccessDenied, "c/secret.log", "permission denied"},
      {"C:\\RO.TXT", kAccessDenied, "c/ro.txt", "permission denied: the file is read-only"},
      // The trust rule, part by part.
      {"C:\\LINK.DAT", kAccessDenied, "c/link.dat", "refused: it is a symbolic link"},
      {"C:\\FIFO", kAccessDenied, "c/fifo", "refused: it is not a regular file"},
      {"C:\\TWO.DAT", kAccessDenied, "c/two.dat", "refused: it has several names (hard links)"},
      {"C:\\GROUP.DAT", kAccessDenied, "c/group.dat", "refused: group or others may write it"},
      {"C:\\OTHERS.DAT", kAccessDenied, "c/others.dat", "refused: it belongs to another user"},
      {"C:\\DANGLING", kFileNotFound, "c/dangling", "a symbolic link that leads nowhere"},
      // Nothing on the disk explains it: the code's own words.
      {"C:\\FD\\FD.LOG", kAccessDenied, "c/fd/fd.log", "access denied"},
      {"C:\\FD\\FD.LOG", kTooManyOpenFiles, "c/fd/fd.log", "too many open files"},
      {"C:\\FD\\NEW.LOG", kAccessDenied, "c/fd/new.log", "access denied"},
  };
  test::TempDir dir;
  MakeBoard(dir);
  const std::string root = dir.path().string();
  // The child writes "host|reason" for each case.
  const int code = test::ExitCodeInChild([&] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 100;
    std::unique_ptr<Env> env =
        NewPosixEnv(DriveMap::Parse("C=" + root + "/c;E=" + root + "/e"));
    std::ofstream out(root + "/explained.txt");
    for (const Case& c : cases) {
      const FailureExplained explained = env->ExplainFailure(c.path, c.code);
      out << explained.host << '|' << explained.reason << '\n';
    }
    return out.flush() ? 0 : 101;
  });
  ASSERT_EQ(code, 0);
  std::istringstream lines(dir.Read("explained.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // Only root could give a file to another user.
    if (geteuid() != 0 && std::string(c.path) == "C:\\OTHERS.DAT") continue;
    const std::string host = *c.host == '\0' ? "" : root + "/" + c.host;
    EXPECT_EQ(line, host + "|" + WithDir(c.reason, root));
  }
}

// The lines name the host path only where it tells more than the path.
TEST(ExplainFailure, WhereAndWhyOfALine) {
  test::TempDir dir;
  std::unique_ptr<Env> env = NewPosixEnv(DriveMap::Parse("C=" + dir.path().string()));
  EXPECT_EQ(WhereAndWhy(*env, "C:\\GONE.LOG", kFileNotFound),
            " (" + dir.path().string() + "/gone.log): no such file");
  EXPECT_EQ(WhereAndWhy(*env, dir / "gone.log", kFileNotFound), ": no such file");
  EXPECT_EQ(WhereAndWhy(*env, "D:\\GONE.LOG", kPathNotFound),
            ": drive D: is not mapped; set QUORVANE_DRIVES");
}

}  // namespace
}  // namespace qv::platform
