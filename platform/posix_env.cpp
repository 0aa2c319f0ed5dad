// The Env of the real system: DOS paths, handles, region locks and
// directory searches on Linux.
#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/run_end.h"

namespace qv::platform {

DosError DosErrorFromErrno(int err, ErrnoSite site) {
  switch (err) {
    case ENOENT:
      return site == ErrnoSite::kDirectory ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EAGAIN:
      // F_OFD_SETLK reports a region held elsewhere with either value.
      return site == ErrnoSite::kLock ? kLockViolation : kAccessDenied;
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
    case EXDEV:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
      // A file system that cannot take the lock at all is what DOS reports
      // as "invalid function" without file-sharing support.
      if (site == ErrnoSite::kLock) return kInvalidFunction;
      break;
    default:
      break;
  }
  switch (site) {
    case ErrnoSite::kRead:
      return kReadPastEnd;
    case ErrnoSite::kWrite:
      return kDiskWriteError;
    default:
      return kAccessDenied;
  }
}

namespace {

uint32_t PackFields(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 | uint32_t(day) << 16 |
         uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
}

// The entry of hostDir that `name` denotes: the exact name when present,
// else of the entries equal to it without regard to ASCII case the lowest
// in byte order (so the choice does not depend on the directory's order).
// *found is empty when there is none.
DosError FindEntry(const std::string& hostDir, const std::string& name, std::string* found) {
  found->clear();
  struct stat st;
  if (lstat(JoinHost(hostDir, name).c_str(), &st) == 0) {
    *found = name;
    return kOk;
  }
  if (errno != ENOENT) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
  DIR* dir = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
  while (const dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (EqualIgnoringCase(candidate, name) && (found->empty() || candidate < *found))
      *found = candidate;
  }
  closedir(dir);
  return kOk;
}

// Where the resolution of a path stopped: the host directory it had
// reached and the place in the path of the component it found no way past.
struct ResolveStop {
  std::string reached;
  size_t at = 0;
};

// The host path a DOS path names. "C:name" starts at the drive's mapped
// directory (there is no current directory per drive), "\name" at the host
// root, anything else at the current directory. Existing components are
// found without regard to case; a missing last component is taken in lower
// case; a missing directory on the way gives 3. `stop`, when given, is
// told where a failing walk stopped.
DosError Resolve(const DriveMap& drives, const std::string& path, std::string* host,
                 ResolveStop* stop = nullptr) {
  if (!IsValidDosPath(path)) return kPathNotFound;
  std::string current;
  size_t i = 0;
  if (HasDrive(path)) {
    current = drives.Directory(path[0]);
    if (current.empty()) return kPathNotFound;
    i = 2;
  } else if (!path.empty() && IsSeparator(path[0])) {
    current = "/";
  }
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(i, end - i);
    bool last = path.find_first_not_of("\\/", end) == std::string::npos;
    const size_t start = i;
    i = end + 1;
    if (part.empty()) continue;
    std::string name = part;
    if (part != "." && part != "..") {
      DosError e = FindEntry(current, part, &name);
      if (e == kOk && name.empty() && !last) e = kPathNotFound;
      if (e != kOk) {
        if (stop != nullptr) *stop = ResolveStop{current, start};
        return e;
      }
      if (name.empty()) name = LowerCase(part);
    }
    current = JoinHost(current, name);
  }
  *host = current.empty() ? "." : current;
  return kOk;
}

// Attributes of the entry as a directory search reports them; false for
// entries that cannot be described (vanished, a dangling link) and for
// devices, pipes and sockets, which a DOS program never meets.
bool DescribeEntry(const std::string& hostDir, const std::string& name, FoundEntry* entry) {
  std::string host = JoinHost(hostDir, name);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  uint8_t attr = 0;
  if (S_ISDIR(st.st_mode)) {
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    // Files carry the archive bit, as files written under DOS do.
    attr = kAttrArchive;
    if (faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0) attr |= kAttrReadOnly;
  } else {
    return false;
  }
  if (name[0] == '.') attr |= kAttrHidden;
  entry->name = name;
  entry->attr = attr;
  entry->size = attr & kAttrDirectory ? 0 : uint32_t(std::min<off_t>(st.st_size, UINT32_MAX));
  entry->packedTime = PackedFileTime(st.st_mtime);
  return true;
}

DosError NextMatch(FindState* state) {
  while (state->nextIndex < state->names.size()) {
    FoundEntry entry;
    const std::string& name = state->names[state->nextIndex++];
    if (DescribeEntry(state->hostDir, name, &entry) &&
        AdmittedByMask(entry.attr, state->attrMask)) {
      state->entry = entry;
      return kOk;
    }
  }
  return kNoMoreFiles;
}

// New work files and logs: no write permission for group or others, even
// under a umask that would give it, so that the next run trusts them.
constexpr mode_t kTrustedFileMode = 0644;

// The part of the trust rule a file fails, in words; null for a file the
// run may trust where other users can plant files: a regular file of this
// process's user or of root that nobody else may write, and of one name
// (another name planted for a file of root's would have the run write that
// file). `st` is what lstat or fstat says of it.
const char* UntrustedPart(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_nlink != 1) return "it has several names (hard links)";
  if (st.st_uid != geteuid() && st.st_uid != 0) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "group or others may write it";
  return nullptr;
}

bool IsTrustedFile(const struct stat& st) { return UntrustedPart(st) == nullptr; }

// The host directory a host path lies in.
std::string HostDirectoryOf(const std::string& host) {
  const size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// The components of a DOS path from `at` on as a host path would name
// them, were they made: in lower case, "/" between them.
std::string HostSpelling(const std::string& path, size_t at) {
  std::string rest;
  for (size_t i = at; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) {
      rest += AsciiLower(path[i]);
    } else if (!rest.empty() && rest.back() != '/' &&
               path.find_first_not_of("\\/", i) != std::string::npos) {
      rest += '/';
    }
  }
  return rest;
}

// The host path from the root: a relative one names the current
// directory too.
std::string Absolute(const std::string& host) {
  if (host.empty() || host[0] == '/') return host;
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return host;
  std::string absolute = current;
  free(current);
  return host == "." ? absolute : JoinHost(absolute, host);
}

// Why the walk of `path` stopped at a directory on the way.
std::string WhyNotReached(const DriveMap& drives, const std::string& path,
                          const ResolveStop& stop) {
  const std::string reached = Absolute(stop.reached.empty() ? "." : stop.reached);
  struct stat st;
  if (stat(reached.c_str(), &st) != 0) {
    const bool driveRoot = HasDrive(path) && stop.reached == drives.Directory(path[0]);
    return "no such directory " + reached +
           (driveRoot ? std::string(", which QUORVANE_DRIVES gives for drive ") +
                            char(std::toupper(static_cast<unsigned char>(path[0]))) + ":"
                      : std::string());
  }
  if (!S_ISDIR(st.st_mode)) return reached + " is not a directory";
  if (access(reached.c_str(), R_OK | X_OK) != 0) {
    return "permission denied: the directory " + reached + " cannot be read";
  }
  const size_t end = path.find_first_of("\\/", stop.at);
  const size_t length = end == std::string::npos ? std::string::npos : end - stop.at;
  return "no such directory " + JoinHost(reached, LowerCase(path.substr(stop.at, length)));
}

// Why an operation on the missing last component of a path failed.
std::string WhyMissing(const std::string& host, DosError code, bool directoryWanted) {
  if (code == kFileNotFound || code == kPathNotFound) {
    return directoryWanted ? "no such directory" : "no such file";
  }
  const std::string directory = HostDirectoryOf(host);
  if (code == kAccessDenied && access(directory.c_str(), W_OK) != 0) {
    return "permission denied: the directory " + directory + " is read-only";
  }
  return ReasonOfCode(code);
}

// Why an operation on the entry the whole path resolved to failed.
std::string WhyRefused(const std::string& host, DosError code, bool directoryWanted) {
  struct stat link, st;
  if (lstat(host.c_str(), &link) != 0) return WhyMissing(host, code, directoryWanted);
  if (stat(host.c_str(), &st) != 0) {
    return S_ISLNK(link.st_mode) ? "a symbolic link that leads nowhere" : ReasonOfCode(code);
  }
  if (S_ISDIR(st.st_mode)) {
    if (!directoryWanted) return "is a directory";
    if (code == kAccessDenied && access(host.c_str(), W_OK) != 0) {
      return "permission denied: the directory is read-only";
    }
    return ReasonOfCode(code);
  }
  if (directoryWanted) return "not a directory";
  if (code != kAccessDenied) return ReasonOfCode(code);
  if (access(host.c_str(), R_OK) != 0) return "permission denied";
  if (access(host.c_str(), W_OK) != 0) return "permission denied: the file is read-only";
  // Only the opens of work files and logs apply the trust rule; a file
  // that may be read and written is hardly refused by anything else.
  if (const char* part = UntrustedPart(link)) return std::string("refused: ") + part;
  return ReasonOfCode(code);
}

class PosixEnv final : public Env {
 public:
  explicit PosixEnv(DriveMap drives) : drives_(std::move(drives)) {}
  void SetDrives(DriveMap drives) { drives_ = std::move(drives); }

  DosError Open(const std::string& path, uint8_t mode, Handle* h) override;
  DosError Create(const std::string& path, Handle* h) override;
  DosError CreateNew(const std::string& path, Handle* h) override;
  DosError CreateUnique(const std::string& dir, std::string* path, Handle* h,
                        const UniqueNameNote& beforeCreate = {}) override;
  DosError CreateWorkFile(const std::string& path, Handle* h) override;
  DosError OpenWorkFile(const std::string& path, Handle* h) override;
  DosError CheckTrusted(const std::string& path) override;
  DosError OpenAppend(const std::string& path, Handle* h) override;
  DosError Read(Handle h, void* buf, uint32_t n, uint32_t* got) override;
  DosError Write(Handle h, const void* buf, uint32_t n, uint32_t* written) override;
  DosError Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) override;
  DosError Truncate(Handle h) override;
  DosError FileSize(Handle h, uint32_t* size) override;
  DosError LinkCount(Handle h, uint32_t* links) override;
  DosError Close(Handle h) override;
  DosError Commit(Handle h) override;
  DosError Lock(Handle h, uint32_t offset, uint32_t length) override;
  DosError Unlock(Handle h, uint32_t offset, uint32_t length) override;
  DosError Rename(const std::string& from, const std::string& to) override;
  DosError RenameToFreeName(const std::string& from, const std::string& to) override;
  DosError Replace(const std::string& from, const std::string& to) override;
  DosError RewriteTarget(const std::string& path, std::string* host) override;
  DosError CopyOwnerAndMode(Handle h, const std::string& path) override;
  DosError IsSameFile(Handle h, const std::string& path, bool* same) override;
  DosError Delete(const std::string& path) override;
  DosError MakeDirectory(const std::string& path) override;
  DosError FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) override;
  DosError FindNext(FindState* state) override;
  DosError ListFiles(const std::string& pattern, std::vector<std::string>* names) override;
  DosError HostPath(const std::string& path, std::string* host) override;
  DosError FullPath(const std::string& path, std::string* host) override;
  FailureExplained ExplainFailure(const std::string& path, DosError code) override;
  LocalTime Now() override;
  void Pause(uint32_t milliseconds) override;

 private:
  struct OpenFile {
    int fd;
    bool readable;
    bool writable;
  };

  DosError OpenPath(const std::string& path, int flags, Handle* h);
  DosError OpenRegularFile(const std::string& path, int flags, Handle* h);
  DosError Adopt(int fd, int flags, Handle* h);
  OpenFile* Find(Handle h);
  DosError SetLock(Handle h, uint32_t offset, uint32_t length, bool release);

  DriveMap drives_;
  std::unordered_map<Handle, OpenFile> files_;
  // Handles count up and are never reused, so a handle closed twice or kept
  // after its Close gives 6 instead of reaching a file opened later.
  Handle nextHandle_ = 5;
  std::mt19937 random_{std::random_device{}()};
};

PosixEnv::OpenFile* PosixEnv::Find(Handle h) {
  auto it = files_.find(h);
  return it == files_.end() ? nullptr : &it->second;
}

// Takes over an fd from open(2) (-1: errno tells why). A directory is no
// file to a DOS program: 5.
DosError PosixEnv::Adopt(int fd, int flags, Handle* h) {
  if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::kName);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  int access = flags & O_ACCMODE;
  *h = nextHandle_++;
  files_[*h] = OpenFile{fd, access != O_WRONLY, access != O_RDONLY};
  return kOk;
}

DosError PosixEnv::OpenPath(const std::string& path, int flags, Handle* h) {
  *h = kNoHandle;
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  return Adopt(::open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666), flags, h);
}

DosError PosixEnv::Open(const std::string& path, uint8_t mode, Handle* h) {
  // The access code is in bits 0-2. The sharing bits ask for nothing Linux
  // has to do: deny-none is its normal behaviour, and deny-write (0x22) is
  // not enforced, other programs may still write the file.
  static constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
  uint8_t access = mode & 0x07;
  if (access > 2) {
    *h = kNoHandle;
    return kAccessDenied;
  }
  return OpenPath(path, kAccess[access], h);
}

DosError PosixEnv::Create(const std::string& path, Handle* h) {
  return OpenPath(path, O_RDWR | O_CREAT | O_TRUNC, h);
}

DosError PosixEnv::CreateNew(const std::string& path, Handle* h) {
  return OpenPath(path, O_RDWR | O_CREAT | O_EXCL, h);
}

DosError PosixEnv::CreateWorkFile(const std::string& path, Handle* h) {
  return OpenRegularFile(path, O_CREAT, h);
}

DosError PosixEnv::OpenWorkFile(const std::string& path, Handle* h) {
  return OpenRegularFile(path, 0, h);
}

// A work file opened read-write (`flags`: O_CREAT or 0) and cut to nothing
// when it is created. O_NOFOLLOW refuses a link in the last component
// (ELOOP); O_NONBLOCK keeps a planted pipe from stalling the open. The file
// is cut only once it is known to be a trusted file, so nothing else is
// ever changed.
DosError PosixEnv::OpenRegularFile(const std::string& path, int flags, Handle* h) {
  *h = kNoHandle;
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  int fd = ::open(host.c_str(), O_RDWR | flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  kTrustedFileMode);
  if (fd < 0) return errno == ELOOP ? kAccessDenied : DosErrorFromErrno(errno, ErrnoSite::kName);
  struct stat st;
  if (fstat(fd, &st) != 0 || !IsTrustedFile(st)) {
    ::close(fd);
    return kAccessDenied;
  }
  // An empty file is not cut: ext4 makes the close of a file cut to 0
  // bytes force its new contents to disk (its guard for files replaced by
  // truncation), which for the work copy of a large log costs more than
  // the copy itself, and makes its deletion wait for that writing.
  const bool cut = (flags & O_CREAT) != 0 && st.st_size != 0;
  if ((cut && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, 0) != 0) {
    const DosError e = DosErrorFromErrno(errno, ErrnoSite::kWrite);
    ::close(fd);
    return e;
  }
  return Adopt(fd, O_RDWR, h);
}

DosError PosixEnv::CheckTrusted(const std::string& path) {
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) {
    return errno == ENOENT ? kOk : DosErrorFromErrno(errno, ErrnoSite::kName);
  }
  return IsTrustedFile(st) ? kOk : kAccessDenied;
}

DosError PosixEnv::CreateUnique(const std::string& dir, std::string* path, Handle* h,
                                const UniqueNameNote& beforeCreate) {
  *h = kNoHandle;
  std::string hostDir;
  if (DosError e = Resolve(drives_, dir, &hostDir)) return e;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[9];
    // The process id is mixed in: forked writers inherit one generator and
    // would otherwise all try the same names first.
    const uint32_t salt = ProcessId() * 2654435761u;
    // Digits only: a name without letters has no variant in another case,
    // so O_EXCL alone proves it free, and the directory (thousands of
    // messages in a Fido area) is never read for one.
    const auto draw = static_cast<uint32_t>(random_());
    std::snprintf(name, sizeof name, "%08u", unsigned((draw ^ salt) % 100000000u));
    const std::string host = JoinHost(hostDir, name);
    struct stat st;
    // A name noted must be ours once the open succeeds: one that is taken
    // is passed over before anyone hears of it.
    if (beforeCreate && lstat(host.c_str(), &st) == 0) continue;
    const std::string named = WithSeparator(dir) + name;
    if (beforeCreate) beforeCreate(named);
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    // O_CREAT makes the name itself: ENOENT is a missing directory, 3.
    if (fd < 0) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
    if (DosError e = Adopt(fd, O_RDWR, h)) return e;
    *path = named;
    return kOk;
  }
  return kAccessDenied;
}

// O_APPEND: the kernel moves to the end and writes in one step, so the
// writes of other processes never land inside one of ours. O_NOFOLLOW and
// O_NONBLOCK as for the work files: no link is followed, no pipe waited on,
// and only a trusted file is written.
DosError PosixEnv::OpenAppend(const std::string& path, Handle* h) {
  *h = kNoHandle;
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  const int flags = O_WRONLY | O_APPEND;
  int fd = ::open(host.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  kTrustedFileMode);
  if (fd < 0) return errno == ELOOP ? kAccessDenied : DosErrorFromErrno(errno, ErrnoSite::kName);
  struct stat st;
  if (fstat(fd, &st) != 0 || !IsTrustedFile(st) || fcntl(fd, F_SETFL, O_APPEND) != 0) {
    ::close(fd);
    return kAccessDenied;
  }
  return Adopt(fd, flags, h);
}

DosError PosixEnv::Read(Handle h, void* buf, uint32_t n, uint32_t* got) {
  *got = 0;
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  if (!file->readable) return kAccessDenied;
  char* bytes = static_cast<char*>(buf);
  while (*got < n) {
    ssize_t r = ::read(file->fd, bytes + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return DosErrorFromErrno(errno, ErrnoSite::kRead);
    if (r == 0) break;
    *got += uint32_t(r);
  }
  return kOk;
}

DosError PosixEnv::Write(Handle h, const void* buf, uint32_t n, uint32_t* written) {
  *written = 0;
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writable) return kAccessDenied;
  const char* bytes = static_cast<const char*>(buf);
  while (*written < n) {
    ssize_t r = ::write(file->fd, bytes + *written, n - *written);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return DosErrorFromErrno(errno, ErrnoSite::kWrite);
    if (r == 0) return kDiskWriteError;
    *written += uint32_t(r);
  }
  return kOk;
}

DosError PosixEnv::Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  off_t base = 0;
  if (from == SeekFrom::kCurrent) {
    base = lseek(file->fd, 0, SEEK_CUR);
  } else if (from == SeekFrom::kEnd) {
    struct stat st;
    base = fstat(file->fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) return DosErrorFromErrno(errno, ErrnoSite::kRead);
  // DOS positions are 32-bit; a target before the start or beyond 4 GiB
  // leaves the position where it was.
  int64_t target = 0;
  if (__builtin_add_overflow(int64_t(base), offset, &target) || target < 0 ||
      target > int64_t(UINT32_MAX))
    return kAccessDenied;
  if (lseek(file->fd, off_t(target), SEEK_SET) < 0)
    return DosErrorFromErrno(errno, ErrnoSite::kRead);
  if (position != nullptr) *position = uint32_t(target);
  return kOk;
}

DosError PosixEnv::Truncate(Handle h) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  if (!file->writable) return kAccessDenied;
  off_t here = lseek(file->fd, 0, SEEK_CUR);
  if (here < 0 || ftruncate(file->fd, here) != 0)
    return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  return kOk;
}

DosError PosixEnv::FileSize(Handle h, uint32_t* size) {
  *size = 0;
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::kRead);
  if (st.st_size > off_t(UINT32_MAX)) return kAccessDenied;  // beyond DOS sizes
  *size = uint32_t(st.st_size);
  return kOk;
}

DosError PosixEnv::LinkCount(Handle h, uint32_t* links) {
  *links = 0;
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::kRead);
  *links = uint32_t(st.st_nlink);
  return kOk;
}

DosError PosixEnv::Close(Handle h) {
  auto it = files_.find(h);
  if (it == files_.end()) return kInvalidHandle;
  const int fd = it->second.fd;
  files_.erase(it);
  // close(2) releases the descriptor even when it reports an error (late
  // write errors of network file systems), so the handle is gone either way.
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  return kOk;
}

DosError PosixEnv::Commit(Handle h) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  // EINVAL: a device or pipe, which has nothing to force to disk.
  if (fsync(file->fd) != 0 && errno != EINVAL)
    return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  return kOk;
}

// Open-file-description locks belong to the handle, not to the process:
// they conflict with every other handle, in this process or another, and
// closing another handle of the same file leaves them alone (classic POSIX
// record locks would be dropped by that close). They also conflict with
// the POSIX record locks other Linux programs take on the same file.
DosError PosixEnv::SetLock(Handle h, uint32_t offset, uint32_t length, bool release) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  // fcntl takes length 0 as "to the end of the file and beyond".
  if (length == 0) return kOk;
  struct flock region = {};
  // Linux grants an exclusive lock only to a handle open for writing; a
  // read-only handle takes a shared one, which still excludes all writers.
  region.l_type = short(release ? F_UNLCK : file->writable ? F_WRLCK : F_RDLCK);
  region.l_whence = SEEK_SET;
  region.l_start = off_t(offset);
  region.l_len = off_t(length);
  if (fcntl(file->fd, F_OFD_SETLK, &region) != 0)
    return DosErrorFromErrno(errno, ErrnoSite::kLock);
  return kOk;
}

DosError PosixEnv::Lock(Handle h, uint32_t offset, uint32_t length) {
  return SetLock(h, offset, length, false);
}

DosError PosixEnv::Unlock(Handle h, uint32_t offset, uint32_t length) {
  return SetLock(h, offset, length, true);
}

// Host paths; an existing hostTo gives 5, it is never replaced.
DosError RenameNoReplace(const std::string& hostFrom, const std::string& hostTo) {
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0)
    return kOk;
  // EINVAL: the file system has no RENAME_NOREPLACE.
  if (errno == EINVAL || errno == ENOSYS) return RenameByLink(hostFrom, hostTo);
  return DosErrorFromErrno(errno, ErrnoSite::kName);
}

DosError PosixEnv::Rename(const std::string& from, const std::string& to) {
  std::string hostFrom, hostTo;
  if (DosError e = Resolve(drives_, from, &hostFrom)) return e;
  if (DosError e = Resolve(drives_, to, &hostTo)) return e;
  return RenameNoReplace(hostFrom, hostTo);
}

DosError PosixEnv::Replace(const std::string& from, const std::string& to) {
  std::string hostFrom, hostTo;
  if (DosError e = Resolve(drives_, from, &hostFrom)) return e;
  if (DosError e = Resolve(drives_, to, &hostTo)) return e;
  // Owner and permissions were copied onto the open file beforehand
  // (CopyOwnerAndMode): by name they could reach a file planted here.
  if (::rename(hostFrom.c_str(), hostTo.c_str()) != 0)
    return DosErrorFromErrno(errno, ErrnoSite::kName);
  return kOk;
}

DosError PosixEnv::RewriteTarget(const std::string& path, std::string* host) {
  std::string named;
  if (DosError e = Resolve(drives_, path, &named)) return e;
  struct stat link;
  if (lstat(named.c_str(), &link) != 0) return DosErrorFromErrno(errno, ErrnoSite::kName);
  if (!S_ISLNK(link.st_mode)) {
    *host = named;
    return kOk;
  }
  struct stat target;
  char* real = realpath(named.c_str(), nullptr);
  if (real == nullptr) return kAccessDenied;  // dangling, or a loop
  *host = real;
  free(real);
  if (stat(host->c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return kAccessDenied;
  // As the kernel's rule for links in shared directories: a link counts
  // when root, this process's user or the owner of its target made it.
  if (link.st_uid != 0 && link.st_uid != geteuid() && link.st_uid != target.st_uid)
    return kAccessDenied;
  return kOk;
}

DosError PosixEnv::CopyOwnerAndMode(Handle h, const std::string& path) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  struct stat old, mine;
  if (lstat(host.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return kOk;
  if (fstat(file->fd, &mine) != 0) return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  // Owner first: a change of owner clears the set-id bits that the mode
  // below restores. A user other than root may only give a group it is in.
  if ((old.st_uid != mine.st_uid || old.st_gid != mine.st_gid) &&
      fchown(file->fd, old.st_uid, old.st_gid) != 0 && (errno != EPERM || geteuid() == 0))
    return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  if (fchmod(file->fd, old.st_mode & 07777) != 0)
    return DosErrorFromErrno(errno, ErrnoSite::kWrite);
  return kOk;
}

DosError PosixEnv::IsSameFile(Handle h, const std::string& path, bool* same) {
  *same = false;
  OpenFile* file = Find(h);
  if (file == nullptr) return kInvalidHandle;
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  struct stat open, named;
  if (fstat(file->fd, &open) != 0) return DosErrorFromErrno(errno, ErrnoSite::kRead);
  if (stat(host.c_str(), &named) != 0) return kOk;
  *same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return kOk;
}

DosError PosixEnv::Delete(const std::string& path) {
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  if (unlink(host.c_str()) != 0) return DosErrorFromErrno(errno, ErrnoSite::kName);
  return kOk;
}

DosError PosixEnv::MakeDirectory(const std::string& path) {
  std::string host;
  if (DosError e = Resolve(drives_, path, &host)) return e;
  if (mkdir(host.c_str(), 0777) != 0) return DosErrorFromErrno(errno, ErrnoSite::kName);
  return kOk;
}

// The host directory of a search pattern (or of a path) and the pattern
// (the name) of its last component, which is not looked up.
DosError SplitPattern(const DriveMap& drives, const std::string& pattern, std::string* hostDir,
                      std::string* names) {
  size_t cut = pattern.find_last_of("\\/");
  size_t nameStart = cut != std::string::npos ? cut + 1 : HasDrive(pattern) ? 2 : 0;
  *names = pattern.substr(nameStart);
  return Resolve(drives, pattern.substr(0, nameStart), hostDir);
}

// The target's last component is not resolved: finding that no entry has
// its name in any case would read the whole directory, which the caller
// has just listed.
DosError PosixEnv::RenameToFreeName(const std::string& from, const std::string& to) {
  if (!IsValidDosPath(to)) return kPathNotFound;
  std::string hostFrom, hostDir, name;
  if (DosError e = Resolve(drives_, from, &hostFrom)) return e;
  if (DosError e = SplitPattern(drives_, to, &hostDir, &name)) return e;
  // A missing directory is 3, as the look-up would have said; the rename
  // would give ENOENT, which also means a missing source.
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
  return RenameNoReplace(hostFrom, JoinHost(hostDir, LowerCase(name)));
}

DosError PosixEnv::FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) {
  std::string hostDir, namePattern;
  if (DosError e = SplitPattern(drives_, pattern, &hostDir, &namePattern)) return e;
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
  *state = FindState{};
  state->hostDir = hostDir;
  state->pattern = namePattern;
  state->attrMask = attrMask;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && MatchesDosPattern(name, state->pattern))
      state->names.push_back(name);
  }
  closedir(dir);
  std::sort(state->names.begin(), state->names.end());
  DosError e = NextMatch(state);
  return e == kNoMoreFiles ? kFileNotFound : e;
}

DosError PosixEnv::FindNext(FindState* state) { return NextMatch(state); }

// The entry's type comes from the directory itself; only a link or a file
// system that does not tell costs a stat.
DosError PosixEnv::ListFiles(const std::string& pattern, std::vector<std::string>* names) {
  std::string hostDir, namePattern;
  if (DosError e = SplitPattern(drives_, pattern, &hostDir, &namePattern)) return e;
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, ErrnoSite::kDirectory);
  names->clear();
  while (const dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !MatchesDosPattern(entry->d_name, namePattern)) continue;
    bool file = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      file = stat(JoinHost(hostDir, entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (file) names->emplace_back(name);
  }
  closedir(dir);
  return kOk;
}

DosError PosixEnv::HostPath(const std::string& path, std::string* host) {
  return Resolve(drives_, path, host);
}

DosError PosixEnv::FullPath(const std::string& path, std::string* host) {
  std::string named;
  if (DosError e = Resolve(drives_, path, &named)) return e;
  char* real = realpath(named.c_str(), nullptr);
  if (real == nullptr) return DosErrorFromErrno(errno, ErrnoSite::kName);
  *host = real;
  free(real);
  return kOk;
}

// The codes that say why by themselves come first; the others are told
// from what the walk of the path and the entry it reaches show.
FailureExplained PosixEnv::ExplainFailure(const std::string& path, DosError code) {
  if (HasDrive(path) && drives_.Directory(path[0]).empty()) {
    return {"", std::string("drive ") + char(std::toupper(static_cast<unsigned char>(path[0]))) +
                    ": is not mapped; set QUORVANE_DRIVES"};
  }
  if (!IsValidDosPath(path)) return {"", "not a path DOS can name"};
  std::string host;
  ResolveStop stop;
  if (Resolve(drives_, path, &host, &stop) != kOk) {
    return {Absolute(JoinHost(stop.reached, HostSpelling(path, stop.at))),
            WhyNotReached(drives_, path, stop)};
  }
  host = Absolute(host);
  if (code == kLockViolation || code == kReadPastEnd || code == kDiskWriteError) {
    return {host, ReasonOfCode(code)};
  }
  return {host, WhyRefused(host, code, !path.empty() && IsSeparator(path.back()))};
}

LocalTime PosixEnv::Now() {
  time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  LocalTime t;
  t.year = uint16_t(local.tm_year + 1900);
  t.month = uint16_t(local.tm_mon + 1);
  t.day = uint16_t(local.tm_mday);
  t.hour = uint16_t(local.tm_hour);
  t.minute = uint16_t(local.tm_min);
  t.second = uint16_t(std::min(local.tm_sec, 59));  // no leap second in DOS
  t.dayOfWeek = uint16_t(local.tm_wday);
  return t;
}

void PosixEnv::Pause(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

int32_t PackedFileTime(time_t t) {
  struct tm local = {};
  if (localtime_r(&t, &local) == nullptr || local.tm_year + 1900 < 1980)
    return int32_t(PackFields(1980, 1, 1, 0, 0, 0));
  if (local.tm_year + 1900 > 2107) return int32_t(PackFields(2107, 12, 31, 23, 59, 58));
  return int32_t(PackFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                            local.tm_min, std::min(local.tm_sec, 59)));
}

DosError RenameByLink(const std::string& hostFrom, const std::string& hostTo) {
  if (link(hostFrom.c_str(), hostTo.c_str()) != 0)
    return DosErrorFromErrno(errno, ErrnoSite::kName);
  if (unlink(hostFrom.c_str()) != 0) {
    DosError e = DosErrorFromErrno(errno, ErrnoSite::kName);
    unlink(hostTo.c_str());  // back to one name
    return e;
  }
  return kOk;
}

DosError Env::ListFiles(const std::string& pattern, std::vector<std::string>* names) {
  names->clear();
  FindState state;
  const uint8_t files = kAttrReadOnly | kAttrHidden | kAttrArchive;
  DosError e = FindFirst(pattern, files, &state);
  for (; e == kOk; e = FindNext(&state)) names->push_back(state.entry.name);
  return e == kNoMoreFiles || e == kFileNotFound ? kOk : e;
}

FailureExplained Env::ExplainFailure(const std::string& path, DosError code) {
  std::string host;
  if (HostPath(path, &host) != kOk) host.clear();
  return {host, ReasonOfCode(code)};
}

std::string ReasonOfCode(DosError code) {
  switch (code) {
    case kFileNotFound: return "no such file";
    case kPathNotFound: return "no such directory";
    case kLockViolation: return "locked by another program";
    case kReadPastEnd: return "cut short";
    case kDiskWriteError: return "disk full";
    case kInvalidFunction:
    case kTooManyOpenFiles:
    case kAccessDenied:
    case kInvalidHandle:
    case kFileNotOpen: return DosErrorName(code);
    default: return "error " + std::to_string(code);
  }
}

std::string WhereAndWhy(const std::string& path, const FailureExplained& explained) {
  if (explained.host.empty() || explained.host == path) return ": " + explained.reason;
  return " (" + explained.host + "): " + explained.reason;
}

std::string WhereAndWhy(Env& env, const std::string& path, DosError code) {
  return WhereAndWhy(path, env.ExplainFailure(path, code));
}

namespace {

PosixEnv& TheDefaultEnv() {
  static PosixEnv env(DriveMap::FromEnvironment());
  return env;
}

}  // namespace

Env& DefaultEnv() { return TheDefaultEnv(); }

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

void SetDefaultDrives(DriveMap drives) { TheDefaultEnv().SetDrives(std::move(drives)); }

std::unique_ptr<Env> NewPosixEnv(DriveMap drives) {
  return std::make_unique<PosixEnv>(std::move(drives));
}

}  // namespace qv::platform
