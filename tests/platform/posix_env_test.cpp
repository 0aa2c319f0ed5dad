// The Linux Env against real directories: paths, names, handles, renames,
// searches and unique names.
#include "platform/posix_env.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <set>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;

// The names directly inside `dir`, subdirectories included. A set lets tests compare without
// depending on directory order.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Moves the handle to the start and leaves it after the bytes read. It returns at most 4096 bytes,
// so use it for small files only.
std::string ReadWhole(Env& env, Handle h) {
  std::string bytes(4096, '\0');
  uint32_t got = 0;
  EXPECT_EQ(env.Seek(h, 0, SeekFrom::kStart, nullptr), kOk);
  EXPECT_EQ(env.Read(h, bytes.data(), uint32_t(bytes.size()), &got), kOk);
  bytes.resize(got);
  return bytes;
}

// Hands a failure back to the caller unreported; a success that stored fewer bytes than asked is
// reported here.
DosError WriteText(Env& env, Handle h, const std::string& text) {
  uint32_t written = 0;
  DosError e = env.Write(h, text.data(), uint32_t(text.size()), &written);
  if (e == kOk) {
    EXPECT_EQ(written, text.size());
  }
  return e;
}

// Runs `check` in a child process, without root rights when the tests run
// as root (root may write any file, so nothing would be read-only to it).
// Returns the child's exit code.
int RunUnprivileged(int (*check)()) {
  pid_t pid = fork();
  if (pid == 0) {
    // The group must change first: once the user id is given up, the process may no longer change
    // its group. Exit code 100 tells a failed drop from the codes of `check`, so those must stay
    // clear of 100 and 200.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // `_exit` skips the exit handlers and the output buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and comes back as 200.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Sets QUORVANE_DRIVES while it lives.
class DriveMap {
 public:
  // The name hides `platform::DriveMap` inside this unnamed namespace, so the parsed type has to
  // be written with its namespace.
  explicit DriveMap(const std::string& map) {
    SetDefaultDrives(platform::DriveMap::Parse(map));
  }
  // Returns to an empty map, not to the one set before, so two of these objects must not overlap.
  ~DriveMap() { SetDefaultDrives(platform::DriveMap()); }
};

TEST(ErrnoMapping, OneTableForAllSites) {
  struct Case {
    int err;
    ErrnoSite site;
    DosError want;
  };
  // The site matters as much as the errno. ENOENT is a missing file at `kName` but a missing path
  // at `kDirectory`; EACCES is a lock conflict at `kLock`, where POSIX lets fcntl report one with
  // either EACCES or EAGAIN; EIO gives three different errors for reading, writing and naming.
  const Case cases[] = {
      {ENOENT, ErrnoSite::kName, kFileNotFound},
      {ENOENT, ErrnoSite::kDirectory, kPathNotFound},
      {ENOTDIR, ErrnoSite::kName, kPathNotFound},
      {ELOOP, ErrnoSite::kName, kPathNotFound},
      {ENAMETOOLONG, ErrnoSite::kName, kPathNotFound},
      {EMFILE, ErrnoSite::kName, kTooManyOpenFiles},
      {ENFILE, ErrnoSite::kName, kTooManyOpenFiles},
      {EACCES, ErrnoSite::kName, kAccessDenied},
      {EACCES, ErrnoSite::kDirectory, kAccessDenied},
      {EPERM, ErrnoSite::kName, kAccessDenied},
      {EISDIR, ErrnoSite::kName, kAccessDenied},
      {EEXIST, ErrnoSite::kName, kAccessDenied},
      {EROFS, ErrnoSite::kWrite, kAccessDenied},
      {EXDEV, ErrnoSite::kName, kAccessDenied},
      {EBADF, ErrnoSite::kRead, kInvalidHandle},
      {EACCES, ErrnoSite::kLock, kLockViolation},
      {EAGAIN, ErrnoSite::kLock, kLockViolation},
      {ENOLCK, ErrnoSite::kLock, kInvalidFunction},
      {EINVAL, ErrnoSite::kLock, kInvalidFunction},
      {ENOSPC, ErrnoSite::kWrite, kDiskWriteError},
      {EDQUOT, ErrnoSite::kWrite, kDiskWriteError},
      {EFBIG, ErrnoSite::kWrite, kDiskWriteError},
      {EIO, ErrnoSite::kRead, kReadPastEnd},
      {EIO, ErrnoSite::kWrite, kDiskWriteError},
      {EIO, ErrnoSite::kName, kAccessDenied},
      {EINVAL, ErrnoSite::kName, kAccessDenied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosErrorFromErrno(c.err, c.site), c.want)
        << "errno " << c.err << " at site " << int(c.site);
}

TEST(DosPattern, WildcardsNamesAndExtensions) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "readme", true},       {"*.*", "a.b", true},
      {"*.*", "x.y.z", true},        {"*", "notes.txt", true},
      {"*", "noext", true},          {"*.", "noext", true},
      {"*.", "a.txt", false},        {"*.MSG", "1.msg", true},
      {"*.MSG", "12.Msg", true},     {"*.MSG", "a.b.msg", true},
      {"*.MSG", "1.msgx", false},    {"*.MSG", "msg", false},
      {"FOO.*", "foo", true},        {"FOO.*", "foo.bar", true},
      {"FOO.*", "foobar", false},    {"FILE??.TXT", "file1.txt", true},
      {"FILE??.TXT", "file.txt", true}, {"FILE??.TXT", "file123.txt", false},
      {"A?B", "axb", true},          {"A?B", "ab", false},
      {"*.MS?", "1.ms", true},       {"*A*.TXT", "bab.txt", true},
      {"*A*.TXT", "bbb.txt", false}, {"QVN.DAT", "qvn.dat", true},
      {"QVN.DAT", "xqvn.dat", false}, {"QVN.DAT", "qvn.dat2", false},
      {"files.bbs", "FILES.BBS", true}, {"files.bbs", "files.bbs.bak", false},
      {"README", "readme.txt", false},
      // Only ASCII letters fold: code page 437 has its own upper case.
      {"\x84.TXT", "\x84.txt", true}, {"\x84.TXT", "\x8E.txt", false},
  };
  // The function takes the name first and the pattern second, the reverse of the table's columns.
  for (const Case& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.match)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

TEST(PackedTime, LocalFieldsInTheDosRange) {
  struct tm local = {};
  local.tm_year = 2005 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 8;
  local.tm_min = 5;
  local.tm_sec = 7;
  // Lets mktime work out whether daylight saving applies, so the test holds in any time zone.
  local.tm_isdst = -1;
  // The date goes into the upper 16 bits, with years counted from 1980: 25, 12 and 31. The time
  // goes into the lower 16, with seconds halved, so 7 is stored as 3 and the odd second is lost.
  uint32_t date = (2005 - 1980) << 9 | 12 << 5 | 31;
  uint32_t time = 8 << 11 | 5 << 5 | 3;
  EXPECT_EQ(uint32_t(PackedFileTime(mktime(&local))), date << 16 | time);
  local.tm_year = 1975 - 1900;
  // A date before 1980 cannot be stored and becomes 1 January 1980 at midnight: month 1, day 1,
  // all else 0.
  EXPECT_EQ(uint32_t(PackedFileTime(mktime(&local))), uint32_t(1 << 5 | 1) << 16);
}

TEST(Paths, ComponentsAreFoundWithoutCase) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("Mail/Area/ReadMe.TXT", "hello");
  std::string host;
  // The result takes the spelling found on disk and forward slashes, and a relative path stays
  // relative.
  EXPECT_EQ(env.HostPath("MAIL\\AREA\\README.TXT", &host), kOk);
  EXPECT_EQ(host, "Mail/Area/ReadMe.TXT");
  EXPECT_EQ(env.HostPath("mail/area\\readme.txt", &host), kOk);
  EXPECT_EQ(host, "Mail/Area/ReadMe.TXT");
  // A missing last component is no error, since the path may be meant for creating a file. It
  // comes back in lower case, behind the directory as spelled on disk.
  EXPECT_EQ(env.HostPath("mail\\NEW.DAT", &host), kOk);
  EXPECT_EQ(host, "Mail/new.dat");
  // Dot components are passed through in place and not folded away.
  EXPECT_EQ(env.HostPath("mail\\area\\..\\Area\\.\\readme.txt", &host), kOk);
  EXPECT_EQ(host, "Mail/Area/../Area/./ReadMe.TXT");
  Handle h = kNoHandle;
  ASSERT_EQ(env.Open("mail\\AREA/ReadMe.txt", kOpenRead, &h), kOk);
  EXPECT_EQ(ReadWhole(env, h), "hello");
  EXPECT_EQ(env.Close(h), kOk);

  // An absolute path, with either separator.
  std::string absolute = dir / "MAIL/AREA/README.TXT";
  ASSERT_EQ(env.HostPath(absolute, &host), kOk);
  EXPECT_EQ(host, dir / "Mail/Area/ReadMe.TXT");
  for (char& c : absolute)
    if (c == '/') c = '\\';
  ASSERT_EQ(env.HostPath(absolute, &host), kOk);
  EXPECT_EQ(host, dir / "Mail/Area/ReadMe.TXT");
}

// The choice among spellings must not depend on the directory's order. On
// tmpfs (/dev/shm) that order follows creation, so the names are created
// once in each order there.
TEST(Paths, ExactNameFirstElseLowestInByteOrder) {
  TempDir dir;
  Env& env = DefaultEnv();
  // Without /dev/shm the test still runs in the temporary directory, though creation order may
  // then have no effect on directory order.
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : dir.path();
  std::string scratch = (base / "qvtest-case-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  std::vector<std::string> names = {"aBc", "abC", "AbC", "ABC", "aBC", "Abc"};
  for (const char* order : {"forward", "backward"}) {
    fs::path sub = fs::path(scratch) / order;
    // Each file holds its own name, so a truncated one can be told from the rest.
    for (const std::string& name : names) qv::test::WriteHostFile(sub / name, name);
    // Turns the list round for the second pass, which creates the same six names in the opposite
    // order.
    std::reverse(names.begin(), names.end());
    std::string host;
    EXPECT_EQ(env.HostPath(sub.string() + "/aBc", &host), kOk);
    EXPECT_EQ(host, (sub / "aBc").string());
    // No entry is spelled `abc`, so the lowest in byte order wins. Upper-case letters sort before
    // lower-case ones, which makes that `ABC`.
    EXPECT_EQ(env.HostPath(sub.string() + "/abc", &host), kOk);
    EXPECT_EQ(host, (sub / "ABC").string()) << order;
    Handle h = kNoHandle;
    ASSERT_EQ(env.Create(sub.string() + "/abc", &h), kOk);  // no seventh spelling
    EXPECT_EQ(env.Close(h), kOk);
    // Create resolved to `ABC` and truncated it. The count of six shows that no file `abc` was
    // added.
    EXPECT_EQ(qv::test::ReadHostFile(sub / "ABC"), "");
    EXPECT_EQ(Entries(sub).size(), 6u);
  }
  fs::remove_all(scratch);
}

TEST(Paths, MissingNameIsTwoMissingDirectoryIsThree) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("file.txt", "x");
  Handle h = kNoHandle;
  FindState state;
  EXPECT_EQ(env.Open("nothere.txt", kOpenRead, &h), kFileNotFound);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(env.Open("nodir\\x.txt", kOpenRead, &h), kPathNotFound);
  // A file used as a directory counts as a missing path, not as a missing file.
  EXPECT_EQ(env.Open("FILE.TXT\\x", kOpenRead, &h), kPathNotFound);
  EXPECT_EQ(env.Create("nodir\\x.txt", &h), kPathNotFound);
  EXPECT_EQ(env.Delete("nothere.txt"), kFileNotFound);
  EXPECT_EQ(env.Delete("nodir\\x.txt"), kPathNotFound);
  EXPECT_EQ(env.MakeDirectory("nodir\\sub"), kPathNotFound);
  EXPECT_EQ(env.FindFirst("nodir\\*.*", kAttrAny, &state), kPathNotFound);
  EXPECT_EQ(env.FindFirst("file.txt\\*.*", kAttrAny, &state), kPathNotFound);
  // The directory exists but nothing in it matches, so a search reports a missing file here.
  EXPECT_EQ(env.FindFirst("*.zzz", kAttrAny, &state), kFileNotFound);
}

TEST(Paths, DriveLettersGoThroughTheDriveMap) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("c/FD/Mail.txt", "m");
  dir.Write("dd/x.dat", "x");
  std::string host;
  {
    // Also shows that the letter's case does not matter in the map: `d=` serves `D:` below.
    DriveMap map("C=" + (dir / "c") + ";d=" + (dir / "dd"));
    EXPECT_EQ(env.HostPath("C:\\FD\\MAIL.TXT", &host), kOk);
    EXPECT_EQ(host, dir / "c/FD/Mail.txt");
    EXPECT_EQ(env.HostPath("c:/fd/mail.txt", &host), kOk);
    EXPECT_EQ(host, dir / "c/FD/Mail.txt");
    EXPECT_EQ(env.HostPath("D:X.DAT", &host), kOk);  // from the drive's root
    EXPECT_EQ(host, dir / "dd/x.dat");
    EXPECT_EQ(env.HostPath("C:", &host), kOk);
    EXPECT_EQ(host, dir / "c");
    FindState state;
    ASSERT_EQ(env.FindFirst("C:\\FD\\*.TXT", 0, &state), kOk);
    EXPECT_EQ(state.entry.name, "Mail.txt");
    // A letter without an entry is a missing path; it does not fall back to the current directory.
    EXPECT_EQ(env.HostPath("E:\\x.dat", &host), kPathNotFound);
    Handle h = kNoHandle;
    EXPECT_EQ(env.Open("E:\\x.dat", kOpenRead, &h), kPathNotFound);
  }
  // The map went with the block above, so the same path that worked there is refused now.
  EXPECT_EQ(env.HostPath("C:\\FD\\MAIL.TXT", &host), kPathNotFound);
}

TEST(Creating, NewNamesInLowerCaseExistingNamesKept) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("Old.Txt", "old");
  Handle h = kNoHandle;
  ASSERT_EQ(env.Create("NEW.DAT", &h), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  ASSERT_EQ(env.Create("OLD.TXT", &h), kOk);  // truncates the existing file
  EXPECT_EQ(WriteText(env, h, "y"), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  // The existing name is found without case first, so `old.txt` collides with `Old.Txt` although
  // Linux would allow both.
  EXPECT_EQ(env.CreateNew("old.txt", &h), kAccessDenied);
  EXPECT_EQ(env.CreateNew("Fresh.TXT", &h), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.MakeDirectory("NewDir"), kOk);
  // As with files, a directory that differs only in case already counts as existing.
  EXPECT_EQ(env.MakeDirectory("NEWDIR"), kAccessDenied);
  EXPECT_EQ(Entries(dir.path()),
            (std::set<std::string>{"new.dat", "Old.Txt", "fresh.txt", "newdir"}));
  EXPECT_EQ(dir.Read("Old.Txt"), "y");
}

TEST(Handles, EachHandleHasItsOwnPosition) {
  TempDir dir;
  Env& env = DefaultEnv();
  Handle h = kNoHandle, h2 = kNoHandle;
  ASSERT_EQ(env.Create("f.bin", &h), kOk);
  EXPECT_EQ(WriteText(env, h, "hello world"), kOk);
  uint32_t position = 0, size = 0, got = 0;
  char buf[16] = {};
  EXPECT_EQ(env.Seek(h, 0, SeekFrom::kStart, &position), kOk);
  EXPECT_EQ(env.Read(h, buf, 5, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "hello");
  // The second handle starts at 0 while the first stands at 5, and reading through one does not
  // move the other.
  ASSERT_EQ(env.Open("F.BIN", kOpenReadWriteDenyWrite, &h2), kOk);
  EXPECT_EQ(env.Read(h2, buf, 3, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "hel");
  EXPECT_EQ(env.Read(h, buf, 16, &got), kOk);
  EXPECT_EQ(std::string(buf, got), " world");
  EXPECT_EQ(env.Read(h, buf, 16, &got), kOk);  // at the end: nothing, no error
  EXPECT_EQ(got, 0u);
  // Seeking past the end is allowed and does not lengthen the file by itself: 11 plus 2 gives 13.
  // The write of one byte there then makes the size 14.
  EXPECT_EQ(env.Seek(h, 2, SeekFrom::kEnd, &position), kOk);
  EXPECT_EQ(position, 13u);
  EXPECT_EQ(WriteText(env, h, "!"), kOk);
  EXPECT_EQ(env.FileSize(h, &size), kOk);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(env.Seek(h, -3, SeekFrom::kCurrent, &position), kOk);
  EXPECT_EQ(position, 11u);
  // From 11, going back 12 would lead to -1. The refusal must leave the position at 11, because
  // the truncation below depends on it.
  EXPECT_EQ(env.Seek(h, -12, SeekFrom::kCurrent, &position), kAccessDenied);
  // Positions are 32-bit, so 4294967296 is the first value that does not fit.
  EXPECT_EQ(env.Seek(h, int64_t(1) << 32, SeekFrom::kStart, &position), kAccessDenied);
  // Cuts at the current position, 11, which removes the gap and the `!` and leaves `hello world`.
  EXPECT_EQ(env.Truncate(h), kOk);
  EXPECT_EQ(env.Commit(h), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.Close(h2), kOk);
  EXPECT_EQ(dir.Read("f.bin"), "hello world");
}

TEST(Handles, WrongUseGivesDosErrors) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("f.txt", "abc");
  fs::create_directory(dir.path() / "sub");
  Handle h = kNoHandle;
  char buf[4];
  uint32_t n = 0;
  // A directory is refused for reading too, although Linux itself would open one read-only.
  EXPECT_EQ(env.Open("SUB", kOpenRead, &h), kAccessDenied);
  EXPECT_EQ(env.Open("SUB", kOpenReadWrite, &h), kAccessDenied);
  EXPECT_EQ(env.Create("sub", &h), kAccessDenied);
  EXPECT_EQ(env.Open("f.txt", 0x43, &h), kAccessDenied);
  ASSERT_EQ(env.Open("f.txt", kOpenRead, &h), kOk);
  EXPECT_EQ(env.Write(h, "x", 1, &n), kAccessDenied);
  EXPECT_EQ(env.Truncate(h), kAccessDenied);
  EXPECT_EQ(env.Close(h), kOk);
  // A closed handle stays invalid, also after further opens.
  Handle other = kNoHandle;
  ASSERT_EQ(env.Open("f.txt", kOpenRead, &other), kOk);
  // Linux hands out the lowest free descriptor, so a handle that was simply the descriptor would
  // likely be the same number again, and the stale `h` would reach the new file.
  EXPECT_NE(other, h);
  EXPECT_EQ(env.Close(h), kInvalidHandle);
  EXPECT_EQ(env.Read(h, buf, 1, &n), kInvalidHandle);
  EXPECT_EQ(env.Write(h, "x", 1, &n), kInvalidHandle);
  EXPECT_EQ(env.Seek(h, 0, SeekFrom::kStart, nullptr), kInvalidHandle);
  EXPECT_EQ(env.FileSize(h, &n), kInvalidHandle);
  EXPECT_EQ(env.Lock(h, 0, 1), kInvalidHandle);
  EXPECT_EQ(env.Commit(h), kInvalidHandle);
  EXPECT_EQ(env.Read(0, buf, 1, &n), kInvalidHandle);  // standard input is no Env handle
  EXPECT_EQ(env.Close(other), kOk);
  // Delete is for files; even an empty directory is refused.
  EXPECT_EQ(env.Delete("sub"), kAccessDenied);
}

// A work file is made empty however it stood (absent, small, large),
// keeping its mode; a link or a pipe in its place is refused and left as
// it was.
TEST(WorkFiles, CreateLeavesAnEmptyFileOfTheSameModeAndRefusesOddEntries) {
  TempDir dir;
  dir.Write("small.$$$", "old report");
  // 3 << 20 is 3145728 bytes, a large file next to the ten bytes of `small.$$$`.
  dir.Write("large.$$$", std::string(3 << 20, 'r'));
  fs::permissions(dir.path() / "large.$$$", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read);
  dir.Write("target.txt", "kept");
  fs::create_symlink(dir / "target.txt", dir.path() / "link.$$$");
  // Opening a pipe can block until someone opens the other end, so the refusal must come without
  // waiting.
  ASSERT_EQ(mkfifo((dir / "pipe.$$$").c_str(), 0600), 0);
  std::unique_ptr<Env> env = NewPosixEnv(platform::DriveMap());
  for (const char* name : {"absent.$$$", "small.$$$", "large.$$$"}) {
    Handle h = kNoHandle;
    ASSERT_EQ(env->CreateWorkFile(name, &h), kOk) << name;
    EXPECT_EQ(WriteText(*env, h, "new"), kOk);
    // Reading back exactly `new` shows that nothing of the old content is left, and that the
    // handle reads as well as writes.
    EXPECT_EQ(ReadWhole(*env, h), "new") << name;
    EXPECT_EQ(env->Close(h), kOk);
  }
  // The mask drops bits beyond read, write and execute before comparing with the mode set above.
  EXPECT_EQ(fs::status(dir.path() / "large.$$$").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const char* name : {"link.$$$", "pipe.$$$"}) {
    Handle h = kNoHandle;
    EXPECT_EQ(env->CreateWorkFile(name, &h), kAccessDenied) << name;
  }
  // Had the link been followed, this file would have been emptied.
  EXPECT_EQ(dir.Read("target.txt"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.$$$"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe.$$$"));
}

// Each entry's name, type, mode, owner and bytes.
std::string DescribeTree(const fs::path& dir) {
  std::string text;
  for (const std::string& name : Entries(dir)) {
    struct stat st;
    lstat((dir / name).c_str(), &st);
    text += name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
            (S_ISREG(st.st_mode) ? test::ReadHostFile(dir / name) : "") + "\n";
  }
  return text;
}

// Where other users may write the directory, a file that one of them
// planted is never used: not a work file, not the program log (appended
// to, created when missing). Each is refused and left exactly as it was.
TEST(WorkFiles, OnlyFilesOfThisUserOrRootThatNobodyElseMayWriteAreTrusted) {
  TempDir dir;
  std::unique_ptr<Env> env = NewPosixEnv(platform::DriveMap());
  dir.Write("target.txt", "kept");
  struct Case {
    const char* name;
    void (*plant)(const TempDir& dir, const std::string& name);
    bool trusted;      // CheckTrusted and the work-file opens take it
    bool appendable;   // OpenAppend takes it (or makes it)
  };
  const Case cases[] = {
      {"absent.$$$", [](const TempDir&, const std::string&) {}, true, true},
      {"mine.$$$", [](const TempDir& d, const std::string& n) { d.Write(n, "x"); }, true, true},
      {"theirs.$$$",
       [](const TempDir& d, const std::string& n) {
         d.Write(n, "x");
         ASSERT_EQ(chown((d / n).c_str(), 65534, 65534), 0);
       },
       false, false},
      {"group.$$$",
       [](const TempDir& d, const std::string& n) {
         d.Write(n, "x");
         fs::permissions(d.path() / n, fs::perms(0664));
       },
       false, false},
      {"world.$$$",
       [](const TempDir& d, const std::string& n) {
         d.Write(n, "x");
         fs::permissions(d.path() / n, fs::perms(0646));
       },
       false, false},
      // A second name of a file of root's (one the planter may not write).
      {"hardlink.$$$",
       [](const TempDir& d, const std::string& n) {
         fs::create_hard_link(d.path() / "target.txt", d.path() / n);
       },
       false, false},
      {"link.$$$",
       [](const TempDir& d, const std::string& n) {
         fs::create_symlink(d / "target.txt", d.path() / n);
       },
       false, false},
      {"pipe.$$$", [](const TempDir& d, const std::string& n) { mkfifo((d / n).c_str(), 0600); },
       false, false},
      {"dir.$$$", [](const TempDir& d, const std::string& n) { fs::create_directory(d.path() / n); },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(dir, c.name);
    const bool absent = !fs::exists(fs::symlink_status(dir.path() / c.name));
    const std::string before = DescribeTree(dir.path());
    EXPECT_EQ(env->CheckTrusted(c.name), c.trusted ? kOk : kAccessDenied);
    Handle h = kNoHandle;
    if (!absent) {
      EXPECT_EQ(env->OpenWorkFile(c.name, &h), c.trusted ? kOk : kAccessDenied);
      if (h != kNoHandle) {
        EXPECT_EQ(env->Close(h), kOk);
      }
    }
    if (!c.trusted) {
      EXPECT_EQ(env->CreateWorkFile(c.name, &h), kAccessDenied);
      EXPECT_EQ(DescribeTree(dir.path()), before);
    }
    const DosError appended = env->OpenAppend(c.name, &h);
    EXPECT_EQ(appended, c.appendable ? kOk : kAccessDenied);
    if (appended == kOk) {
      EXPECT_EQ(env->Close(h), kOk);
    }
  }
  EXPECT_EQ(dir.Read("target.txt"), "kept");
}

// New work files and program logs get no write permission for group or
// others even where the umask would give it, so the next run trusts them.
TEST(WorkFiles, NewFilesAreWritableByTheirOwnerOnly) {
  TempDir dir;
  std::unique_ptr<Env> env = NewPosixEnv(platform::DriveMap());
  const mode_t umaskBefore = umask(0);
  Handle work = kNoHandle, log = kNoHandle;
  EXPECT_EQ(env->CreateWorkFile("new.$$$", &work), kOk);
  EXPECT_EQ(env->OpenAppend("new.log", &log), kOk);
  umask(umaskBefore);
  EXPECT_EQ(env->Close(work), kOk);
  EXPECT_EQ(env->Close(log), kOk);
  for (const char* name : {"new.$$$", "new.log"}) {
    EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0644)) << name;
    EXPECT_EQ(env->CheckTrusted(name), kOk) << name;
  }
}

// Whatever the entry, its name is gone when Delete returns, a link goes
// without what it leads to, a pipe without anyone opening it, and the file
// a handle still holds stays readable through it.
TEST(Delete, RemovesTheNameOfEveryKindOfEntryAtOnce) {
  TempDir dir;
  const std::string large(3 << 20, 'x');
  dir.Write("large.dat", large);
  dir.Write("target.dat", large);
  dir.Write("small.dat", "s");
  fs::create_symlink(dir / "target.dat", dir.path() / "link.dat");
  ASSERT_EQ(mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  dir.Write("open.dat", large);
  {
    // This test has an Env of its own, destroyed at the end of the block, so the last checks look
    // at the directory after the Env is gone.
    std::unique_ptr<Env> env = NewPosixEnv(platform::DriveMap());
    Handle h = kNoHandle;
    ASSERT_EQ(env->Open("open.dat", kOpenRead, &h), kOk);
    for (const char* name : {"large.dat", "small.dat", "link.dat", "pipe.dat", "open.dat"}) {
      EXPECT_EQ(env->Delete(name), kOk) << name;
      // `symlink_status` looks at the entry itself. Following `link.dat` would test its target
      // instead of the link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / name))) << name;
    }
    EXPECT_EQ(env->Delete("large.dat"), kFileNotFound);
    char first = 0;
    uint32_t got = 0;
    // Linux keeps an unlinked file's data while a descriptor is open, so the content must not be
    // cut short just because the name is gone.
    EXPECT_EQ(env->Read(h, &first, 1, &got), kOk);
    EXPECT_EQ(first, 'x');
    EXPECT_EQ(env->Close(h), kOk);
  }
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"target.dat"});
  EXPECT_EQ(fs::file_size(dir.path() / "target.dat"), large.size());
}

TEST(Handles, FullDiskIs101) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Env& env = DefaultEnv();
  Handle h = kNoHandle;
  ASSERT_EQ(env.Open("/dev/full", kOpenReadWrite, &h), kOk);
  // Starts at 99 so that the 0 checked below must have been set by the failed write. /dev/full
  // answers writes with a full-disk error.
  uint32_t written = 99;
  EXPECT_EQ(env.Write(h, "0123456789", 10, &written), kDiskWriteError);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(env.Close(h), kOk);
}

// Meant for a child process, since the lowered limit and the ignored signal would stay for later
// tests. Each failing step has its own exit code, and 0 means all went well.
int WriteBeyondFileSizeLimit() {
  // Beyond the limit write(2) stores what fits and then fails with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {1000, 1000};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
  Env& env = DefaultEnv();
  Handle h = kNoHandle;
  if (env.Create("big.bin", &h) != kOk) return 2;
  std::string bytes(1500, 'z');
  uint32_t written = 0;
  if (env.Write(h, bytes.data(), 1500, &written) != kDiskWriteError) return 3;
  // 1000 of the 1500 bytes fit, and the caller must learn that number along with the error.
  if (written != 1000) return 4;
  return env.Close(h) == kOk ? 0 : 5;
}

TEST(Handles, ShortWriteIs101AndSaysHowMuch) {
  TempDir dir;
  pid_t pid = fork();
  // The child inherits the current directory, so its `big.bin` lands in `dir`, where the parent
  // reads it afterwards.
  if (pid == 0) _exit(WriteBeyondFileSizeLimit());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("big.bin").size(), 1000u);
}

TEST(Rename, NeverReplacesAnExistingName) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("a.txt", "A");
  dir.Write("B.TXT", "B");
  // The target is looked up without case, so `b.txt` meets `B.TXT`. A plain rename(2) would have
  // created a second file beside it, or replaced one of the same spelling.
  EXPECT_EQ(env.Rename("a.txt", "b.txt"), kAccessDenied);
  EXPECT_EQ(dir.Read("a.txt"), "A");
  EXPECT_EQ(dir.Read("B.TXT"), "B");
  EXPECT_EQ(env.Rename("A.TXT", "C.TXT"), kOk);
  EXPECT_EQ(env.Rename("missing.txt", "d.txt"), kFileNotFound);
  EXPECT_EQ(env.Rename("c.txt", "nodir\\d.txt"), kPathNotFound);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"B.TXT", "c.txt"}));
  // Replace is the deliberate overwrite; the target keeps its name.
  EXPECT_EQ(env.Replace("C.txt", "b.txt"), kOk);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"B.TXT"}));
  EXPECT_EQ(dir.Read("B.TXT"), "A");
  EXPECT_EQ(env.Replace("c.txt", "b.txt"), kFileNotFound);
}

TEST(Rename, ReplacementTakesThePermissionsOfTheReplacedFileThroughItsHandle) {
  TempDir dir;
  dir.Write("files.bbs", "old");
  namespace fs = std::filesystem;
  fs::permissions(dir.path() / "files.bbs", fs::perms(0664));
  Env& env = DefaultEnv();
  std::string temporary;
  Handle h = kNoHandle;
  ASSERT_EQ(env.CreateUnique("", &temporary, &h), kOk);
  // Set apart from the target's 0664, so that the mode checked at the end can only come from
  // `CopyOwnerAndMode`.
  fs::permissions(dir.path() / temporary, fs::perms(0600));
  // Needs the handle still open and the old `FILES.BBS` still in place, so it has to come before
  // both the close and the replacement.
  EXPECT_EQ(env.CopyOwnerAndMode(h, "FILES.BBS"), kOk);
  EXPECT_EQ(env.Close(h), kOk);
  EXPECT_EQ(env.Replace(temporary, "FILES.BBS"), kOk);
  EXPECT_EQ(fs::status(dir.path() / "files.bbs").permissions(), fs::perms(0664));
  // Replace itself changes no permissions: by name they could reach a file
  // planted under the temporary name.
  dir.Write("plain", "p");
  fs::permissions(dir.path() / "plain", fs::perms(0600));
  EXPECT_EQ(env.Replace("plain", "files.bbs"), kOk);
  EXPECT_EQ(fs::status(dir.path() / "files.bbs").permissions(), fs::perms(0600));
}

// The target's directory is found without case; its name is not looked
// up but taken in lower case; an entry of exactly that name is kept.
TEST(Rename, ToAFreeNameNeverReplacesTheExactName) {
  struct Case {
    const char* from;
    const char* to;
    DosError result;
    std::set<std::string> entries;  // of the directory afterwards
  };
  // Each row starts from `w.tmp`, `8.msg` and an empty `Sub`. In the third row `8.MSG` becomes
  // `8.msg`, which exists, so nothing moves; the last two rows tell a missing source from a
  // missing directory.
  const Case cases[] = {
      {"W.TMP", "7.Msg", kOk, {"7.msg", "8.msg", "Sub"}},
      {"w.tmp", "SUB\\9.MSG", kOk, {"8.msg", "Sub", "Sub/9.msg"}},
      {"w.tmp", "8.MSG", kAccessDenied, {"8.msg", "Sub", "w.tmp"}},
      {"gone.tmp", "7.msg", kFileNotFound, {"8.msg", "Sub", "w.tmp"}},
      {"w.tmp", "nodir\\7.msg", kPathNotFound, {"8.msg", "Sub", "w.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    TempDir dir;
    fs::create_directories(dir.path() / "Sub");
    dir.Write("w.tmp", "new");
    dir.Write("8.msg", "old");
    EXPECT_EQ(DefaultEnv().RenameToFreeName(c.from, c.to), c.result);
    std::set<std::string> entries = Entries(dir.path());
    // Files in the subdirectory join the set with a `Sub/` prefix, so one comparison covers both
    // places.
    for (const std::string& name : Entries(dir.path() / "Sub")) entries.insert("Sub/" + name);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(dir.Read("8.msg"), "old");
  }
}

TEST(Rename, LinkFallbackNeverReplacesEither) {
  TempDir dir;
  dir.Write("a", "A");
  dir.Write("b", "B");
  EXPECT_EQ(RenameByLink(dir / "a", dir / "b"), kAccessDenied);
  EXPECT_EQ(dir.Read("a"), "A");
  EXPECT_EQ(dir.Read("b"), "B");
  EXPECT_EQ(RenameByLink(dir / "a", dir / "c"), kOk);
  // The successful rename removed the old name, so a second one finds no source.
  EXPECT_EQ(RenameByLink(dir / "a", dir / "d"), kFileNotFound);
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(dir.Read("c"), "A");
}

// All names a search finds, checking that it ends with 18.
std::vector<std::string> Search(const std::string& pattern, uint8_t mask, DosError* first) {
  Env& env = DefaultEnv();
  FindState state;
  std::vector<std::string> names;
  *first = env.FindFirst(pattern, mask, &state);
  DosError e = *first;
  while (e == kOk) {
    names.push_back(state.entry.name);
    e = env.FindNext(&state);
  }
  // A search that never started reports its own error through `first`; one that did start must end
  // with `kNoMoreFiles` and no other error.
  if (*first == kOk) {
    EXPECT_EQ(e, kNoMoreFiles);
  }
  return names;
}

// Drops the first result, for callers that only compare names. A failed search looks like an empty
// list here.
std::vector<std::string> Search(const std::string& pattern, uint8_t mask) {
  DosError first = kOk;
  return Search(pattern, mask, &first);
}

TEST(Find, WildcardsMasksAndOrder) {
  TempDir dir;
  for (const char* name : {"2.MSG", "10.msg", "1.Msg", "lastread", "notes.txt", ".hidden.msg"})
    dir.Write(name, "abc");
  fs::create_directory(dir.path() / "Sub");
  fs::create_directory(dir.path() / "x.msg");
  using V = std::vector<std::string>;
  // Entries come in byte order: `.` sorts before `0`, so `1.Msg` precedes `10.msg`, and upper case
  // precedes lower case. The mask has neither hidden nor directory in it, so `.hidden.msg` and
  // `x.msg` stay out.
  EXPECT_EQ(Search("*.MSG", kAttrReadOnly | kAttrArchive), (V{"1.Msg", "10.msg", "2.MSG"}));
  // The mask adds kinds of entry to the ordinary files and does not select by them, so files come
  // as well as `x.msg`.
  EXPECT_EQ(Search("*.MSG", kAttrDirectory), (V{"1.Msg", "10.msg", "2.MSG", "x.msg"}));
  EXPECT_EQ(Search("*.MSG", kAttrHidden), (V{".hidden.msg", "1.Msg", "10.msg", "2.MSG"}));
  EXPECT_EQ(Search("*.*", 0), (V{"1.Msg", "10.msg", "2.MSG", "lastread", "notes.txt"}));
  EXPECT_EQ(Search("*.*", kAttrAny), (V{".hidden.msg", "1.Msg", "10.msg", "2.MSG", "Sub",
                                        "lastread", "notes.txt", "x.msg"}));
  EXPECT_EQ(Search("LASTREAD", 0), (V{"lastread"}));
  EXPECT_EQ(Search("sub", kAttrDirectory), (V{"Sub"}));
  DosError first = kOk;
  EXPECT_EQ(Search("sub", kAttrReadOnly | kAttrHidden | kAttrArchive, &first), V{});
  EXPECT_EQ(first, kFileNotFound);
  // `Sub` exists but is empty. Since `.` and `..` are not reported even with `kAttrAny`, nothing
  // matches, and the error is a missing file, not a missing path.
  EXPECT_EQ(Search("SUB\\*.*", kAttrAny, &first), V{});
  EXPECT_EQ(first, kFileNotFound);
}

// The names a search for files finds, from one pass over the directory:
// directories, dangling links and other entries never come; a link to a
// file does.
TEST(Find, ListFilesGivesTheNamesOfTheSearchForFiles) {
  TempDir dir;
  Env& env = DefaultEnv();
  for (const char* name : {"2.MSG", "10.msg", "1.Msg", "lastread", ".hidden.msg"})
    dir.Write(name, "abc");
  fs::create_directory(dir.path() / "x.msg");
  fs::create_symlink("2.MSG", dir.path() / "7.msg");
  fs::create_symlink("gone", dir.path() / "8.msg");
  std::vector<std::string> names;
  ASSERT_EQ(env.ListFiles("*.MSG", &names), kOk);
  // Sorted here so that the test relies on no order from `ListFiles`; `Search` gives byte order
  // already.
  std::sort(names.begin(), names.end());
  using V = std::vector<std::string>;
  EXPECT_EQ(names, (V{".hidden.msg", "1.Msg", "10.msg", "2.MSG", "7.msg"}));
  EXPECT_EQ(names, Search("*.MSG", kAttrReadOnly | kAttrHidden | kAttrArchive));
  // Unlike `FindFirst`, finding nothing is a success, and names left in the vector from the call
  // before are cleared.
  ASSERT_EQ(env.ListFiles(".\\*.zzz", &names), kOk);
  EXPECT_EQ(names, V{});
  EXPECT_EQ(env.ListFiles("nodir\\*.*", &names), kPathNotFound);
}

TEST(Find, EntriesDescribeTheFile) {
  TempDir dir;
  Env& env = DefaultEnv();
  dir.Write("Notes.txt", "abc");
  dir.Write(".profile", "");
  fs::create_directory(dir.path() / "Sub");
  FindState state;
  ASSERT_EQ(env.FindFirst("NOTES.TXT", 0, &state), kOk);
  EXPECT_EQ(state.entry.name, "Notes.txt");
  // An ordinary file always carries the archive attribute, even when the mask asked for nothing.
  EXPECT_EQ(state.entry.attr, kAttrArchive);
  EXPECT_EQ(state.entry.size, 3u);
  struct stat st;
  ASSERT_EQ(stat("Notes.txt", &st), 0);
  EXPECT_EQ(state.entry.packedTime, PackedFileTime(st.st_mtime));
  ASSERT_EQ(env.FindFirst("sub", kAttrDirectory, &state), kOk);
  EXPECT_EQ(state.entry.attr, kAttrDirectory);
  // A directory's size is given as 0, whatever size the host reports for it.
  EXPECT_EQ(state.entry.size, 0u);
  ASSERT_EQ(env.FindFirst(".PROFILE", kAttrHidden, &state), kOk);
  // The leading dot is what makes an entry hidden.
  EXPECT_EQ(state.entry.attr, kAttrArchive | kAttrHidden);
}

TEST(Find, EntriesDeletedDuringTheSearchAreSkipped) {
  TempDir dir;
  Env& env = DefaultEnv();
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) dir.Write(name, "m");
  FindState state;
  ASSERT_EQ(env.FindFirst("*.MSG", 0, &state), kOk);
  EXPECT_EQ(state.entry.name, "1.msg");
  // `2.msg` is deleted after the search began, so `FindNext` has to pass over it instead of
  // failing or describing a missing file.
  ASSERT_EQ(env.Delete("2.MSG"), kOk);
  ASSERT_EQ(env.FindNext(&state), kOk);
  EXPECT_EQ(state.entry.name, "3.msg");
  EXPECT_EQ(env.FindNext(&state), kNoMoreFiles);
  // Asking again after the end gives the same answer, so a finished search neither restarts nor
  // fails differently.
  EXPECT_EQ(env.FindNext(&state), kNoMoreFiles);
}

// Runs in the child of `RunUnprivileged`; the returned number tells which step failed, and 0 means
// none did.
int CheckReadOnlyFiles() {
  Env& env = DefaultEnv();
  FindState state;
  // Mask 0 must pass over `ro.txt` and give `rw.txt` alone, which the next step confirms.
  if (env.FindFirst("*.TXT", 0, &state) != kOk || state.entry.name != "rw.txt") return 1;
  if (env.FindNext(&state) != kNoMoreFiles) return 2;
  if (env.FindFirst("RO.TXT", kAttrReadOnly, &state) != kOk) return 3;
  if (state.entry.attr != (kAttrReadOnly | kAttrArchive)) return 4;
  Handle h = kNoHandle;
  if (env.Open("ro.txt", kOpenReadWrite, &h) != kAccessDenied) return 5;
  if (env.Create("RO.TXT", &h) != kAccessDenied) return 6;
  if (env.Open("ro.txt", kOpenRead, &h) != kOk) return 7;
  return env.Close(h) == kOk ? 0 : 8;
}

TEST(Find, ReadOnlyFilesNeedTheirAttribute) {
  TempDir dir;
  dir.Write("ro.txt", "r");
  dir.Write("rw.txt", "w");
  // Opens the directory to everyone, so that the child can work in it after giving up root, and a
  // refusal comes from the mode of `ro.txt` itself.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "ro.txt", fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
  fs::permissions(dir.path() / "rw.txt", fs::perms::all);
  EXPECT_EQ(RunUnprivileged(CheckReadOnlyFiles), 0);
}

bool IsHexName(const std::string& name) {
  return name.size() == 8 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Unique, EightHexDigitsInTheGivenDirectory) {
  TempDir dir;
  Env& env = DefaultEnv();
  fs::create_directories(dir.path() / "work" / "Deep");
  struct Case {
    const char* dir;
    const char* prefix;
    const char* hostDir;
  };
  const Case cases[] = {
      {"", "", ""},
      {"WORK", "WORK\\", "work/"},
      {"WORK/", "WORK/", "work/"},
      {"work/DEEP", "work/DEEP/", "work/Deep/"},
      {"work\\deep\\", "work\\deep\\", "work/Deep/"},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    std::string path;
    Handle h = kNoHandle;
    ASSERT_EQ(env.CreateUnique(c.dir, &path, &h), kOk) << c.dir;
    std::string prefix = c.prefix;
    ASSERT_EQ(path.substr(0, prefix.size()), prefix);
    std::string name = path.substr(prefix.size());
    EXPECT_TRUE(IsHexName(name)) << path;
    // Only digits, which have no other case.
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << path;
    EXPECT_TRUE(seen.insert(name).second) << path;
    EXPECT_EQ(WriteText(env, h, "u"), kOk);
    EXPECT_EQ(env.Close(h), kOk);
    EXPECT_EQ(dir.Read(c.hostDir + name), "u");
  }
  // A journal hears of each name before a file of that name exists.
  std::vector<std::string> noted;
  std::string created;
  Handle noting = kNoHandle;
  ASSERT_EQ(env.CreateUnique("WORK", &created, &noting,
                             [&](const std::string& name) {
                               noted.push_back(name);
                               EXPECT_FALSE(dir.Exists("work/" + name.substr(5)));
                             }),
            kOk);
  EXPECT_EQ(env.Close(noting), kOk);
  EXPECT_EQ(noted, std::vector<std::string>{created});
  std::string path = "unchanged";
  Handle h = 7;
  EXPECT_EQ(env.CreateUnique("nodir", &path, &h), kPathNotFound);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(path, "unchanged");
}

// The names and full path of a file: two names of one file give one text.
TEST(Files, LinkCountAndFullPath) {
  TempDir dir;
  Env& env = DefaultEnv();
  fs::create_directories(dir.path() / "Area");
  dir.Write("Area/files.bbs", "list");
  fs::create_hard_link(dir.path() / "Area" / "files.bbs", dir.path() / "allfiles.bbs");
  fs::create_directory_symlink(dir.path() / "Area", dir.path() / "linked");
  Handle h = kNoHandle;
  ASSERT_EQ(env.Open("AREA\\FILES.BBS", kOpenRead, &h), kOk);
  uint32_t links = 0;
  EXPECT_EQ(env.LinkCount(h, &links), kOk);
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(env.Close(h), kOk);
  std::string full, viaLink;
  EXPECT_EQ(env.FullPath("area\\files.bbs", &full), kOk);
  EXPECT_EQ(env.FullPath("linked/../linked/FILES.BBS", &viaLink), kOk);
  EXPECT_EQ(full, fs::canonical(dir.path() / "Area" / "files.bbs").string());
  EXPECT_EQ(viaLink, full);
  EXPECT_EQ(env.FullPath("missing.bbs", &full), kFileNotFound);
}

}  // namespace
}  // namespace qv::platform
