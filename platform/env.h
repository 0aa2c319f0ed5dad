// The disk operating system as the programs see it.
//
// Every file, directory, clock and pause operation of both programs goes
// through Env. PosixEnv (posix_env.cpp) maps it onto Linux; the tests' FaultEnv
// (fault_env.h) wraps any Env for tests to fail chosen calls.
//
// Paths are DOS-style texts: "\" and "/" both separate components, a
// leading drive letter ("C:") is mapped through the Env's drive map (the
// real system's comes from QUORVANE_DRIVES, "C=/srv/bbs/c;D=/mnt/d"), and
// every component is found without regard to ASCII case. New files and
// directories get lower-case names unless an entry of that name exists in
// another case. A path DOS could not hold (dos_path.h) names nothing: 3.
//
// Every operation returns a DosError: 0 on success, else a DOS error number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::platform {

using DosError = uint16_t;

inline constexpr DosError kOk = 0;
// A region lock the file system cannot take at all (DOS without file
// sharing support); callers of Lock and Unlock count it as granted.
inline constexpr DosError kInvalidFunction = 1;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kLockViolation = 33;
// The run time's own numbers.
inline constexpr DosError kReadPastEnd = 100;
inline constexpr DosError kDiskWriteError = 101;
inline constexpr DosError kFileNotOpen = 103;

// Open modes (access in the low bits, sharing in bits 4-6).
inline constexpr uint8_t kOpenRead = 0x40;       // read only, deny none
inline constexpr uint8_t kOpenReadWrite = 0x42;  // read/write, deny none
// Read/write, deny write. Deny-write is not enforced on Linux: the file
// opens read/write and other programs may still write it.
inline constexpr uint8_t kOpenReadWriteDenyWrite = 0x22;
// Any other mode goes by its access bits (0 read, 1 write, 2 both); access
// codes above 2 give 5.

// Directory entry attributes, as in a find first / find next mask.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrAny = 0x3F;

// Whether a search with this mask finds an entry with these attributes:
// ordinary files always; directories, hidden and read-only files only
// when the mask has their attribute.
inline bool AdmittedByMask(uint8_t attr, uint8_t mask) {
  return (attr & (kAttrDirectory | kAttrHidden | kAttrReadOnly) & ~mask) == 0;
}

// A lock result with a lock the file system cannot take counted as granted.
inline DosError GrantedWithoutSharing(DosError code) {
  return code == kInvalidFunction ? kOk : code;
}
// How every step waits for a lock another program holds: up to kLockTries
// tries, kLockPauseMilliseconds after each refusal (33).
inline constexpr uint16_t kLockTries = 150;
inline constexpr uint16_t kLockPauseMilliseconds = 100;
// A lock over a whole file, however long it grows.
inline constexpr uint32_t kWholeFile = 0xFFFFFFFF;

// Handles are never reused: one that was closed stays invalid (6).
using Handle = int;
inline constexpr Handle kNoHandle = -1;

enum class SeekFrom { kStart, kCurrent, kEnd };

// One entry found by FindFirst/FindNext.
struct FoundEntry {
  std::string name;  // the entry's real name, no directory
  uint8_t attr = 0;
  uint32_t size = 0;
  int32_t packedTime = 0;  // modification time, packed DOS date/time
};

// The state of a directory search; opaque to callers.
struct FindState {
  std::string hostDir;
  std::string pattern;
  uint8_t attrMask = 0;
  // The names matching the pattern when FindFirst ran, sorted by byte
  // value; FindNext goes on at nextIndex and looks at each entry afresh
  // (attributes, size, time), skipping entries deleted in the meantime.
  std::vector<std::string> names;
  size_t nextIndex = 0;
  FoundEntry entry;  // the entry found by the last successful call
};

// Local date and time, hundredths dropped.
struct LocalTime {
  uint16_t year = 1980, month = 1, day = 1;
  uint16_t hour = 0, minute = 0, second = 0;
  uint16_t dayOfWeek = 0;  // 0 = Sunday
};

using UniqueNameNote = std::function<void(const std::string& path)>;

// Where a path leads on the host and why an operation on it failed, for
// the lines that tell the sysop.
struct FailureExplained {
  std::string host;    // as far as the path resolves; empty when it names no host path
  std::string reason;  // plain words: "no such file", "permission denied", ...
};

// An Env is called from one thread: nothing in it is guarded against
// calls made at once, and its calls come in the order the program makes
// them.
class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file with an open mode above; the file position is 0.
  // A directory gives 5.
  virtual DosError Open(const std::string& path, uint8_t mode, Handle* h) = 0;
  // Creates a file, or truncates an existing one, open for reading and
  // writing.
  virtual DosError Create(const std::string& path, Handle* h) = 0;
  // Creates a file that must not exist yet (5 when it does).
  virtual DosError CreateNew(const std::string& path, Handle* h) = 0;
  // Creates a new file with a unique name (eight hexadecimal digits, of
  // them only 0-9, so that no other case of the name can exist) in the
  // directory; *path receives the directory text followed by the name, in
  // the DOS form the directory was given in ("WORK" gives "WORK\12345678",
  // "work/" gives "work/12345678", "" the name alone). A missing directory
  // gives 3. `beforeCreate`, when given, is called with the path of the
  // name just before the file is created under it (a name that is taken
  // already is passed over first), so that a journal can note a file
  // before it exists: a run killed in between leaves nothing unnamed.
  virtual DosError CreateUnique(const std::string& dir, std::string* path, Handle* h,
                                const UniqueNameNote& beforeCreate = {}) = 0;
  // Opens a file for writing at its end, creating it when missing (named
  // as Create names new files, with no write permission for group or
  // others); nothing is ever cut. Each Write on the handle lands at the
  // end of the file as it is at that moment, in one step, so that lines
  // written by several processes at once never mix. Only a trusted file
  // (CheckTrusted; else 5): never through a link, and never a pipe, which
  // could stall the open.
  virtual DosError OpenAppend(const std::string& path, Handle* h) = 0;

  // Creates or truncates a work file of the current run, for the names the
  // run writes and reads back in directories that other users may write
  // too. Only a trusted file (CheckTrusted) is used: a name that is a link,
  // anything but a regular file, or a file that another user owns or may
  // write gives 5, and nothing is opened or changed. A new file gets no
  // write permission for group or others, whatever the umask allows.
  virtual DosError CreateWorkFile(const std::string& path, Handle* h) = 0;
  // Opens an existing work file for reading and writing the same way:
  // only a trusted file (else 5), 2 when absent.
  virtual DosError OpenWorkFile(const std::string& path, Handle* h) = 0;
  // Whether a file may be trusted where others may plant files: 0 when
  // nothing is there, or when it is a regular file of one name (not a
  // link, symbolic or hard) that belongs to this process's user or to root
  // and that neither its group nor others may write; 5 for anything else.
  // The work-file opens and OpenAppend apply the same rule to what they
  // open.
  virtual DosError CheckTrusted(const std::string& path) = 0;

  // Reads up to n bytes at the file position; fewer at the end of the file
  // is no error.
  virtual DosError Read(Handle h, void* buf, uint32_t n, uint32_t* got) = 0;
  // Writes n bytes at the file position. When fewer bytes could be written
  // (disk full) *written says how many, and the result is 101. n = 0
  // writes nothing (it does not cut the file as DOS did; see Truncate).
  virtual DosError Write(Handle h, const void* buf, uint32_t n,
                         uint32_t* written) = 0;
  // Sets the file position; *position (may be null) receives it. A target
  // before the start or beyond 4 GiB - 1 gives 5 and moves nothing.
  virtual DosError Seek(Handle h, int64_t offset, SeekFrom from,
                        uint32_t* position) = 0;
  // Cuts or extends the file to the current file position.
  virtual DosError Truncate(Handle h) = 0;
  virtual DosError FileSize(Handle h, uint32_t* size) = 0;
  // How many names the open file has (hard links): 1 for a file of one.
  virtual DosError LinkCount(Handle h, uint32_t* links) = 0;
  // The handle is released even when closing reports an error.
  virtual DosError Close(Handle h) = 0;
  // Forces the file's data to disk.
  virtual DosError Commit(Handle h) = 0;

  // Region locks, shared with other processes (open-file-description
  // locks). A region held by another handle or process gives 33. A region
  // may lie past the end of the file. Closing another handle of the same
  // file never drops a lock. Length 0 locks nothing. A handle open only for
  // reading takes a shared lock (Linux allows exclusive locks only to
  // writers): it excludes every writer's lock but not another reader's. A
  // file system without lock support gives 1 (kInvalidFunction).
  virtual DosError Lock(Handle h, uint32_t offset, uint32_t length) = 0;
  virtual DosError Unlock(Handle h, uint32_t offset, uint32_t length) = 0;

  // Renames a file; never replaces: an existing target (in any case) gives 5.
  virtual DosError Rename(const std::string& from, const std::string& to) = 0;
  // Rename for a caller that has just listed the target's directory and
  // seen no entry of the target's name in any case (the Fido writer, whose
  // listing of thousands of messages is the one pass a post may cost): the
  // last component of `to` is not looked up, and the new name is it in
  // lower case. Never replaces: an entry of exactly that name gives 5, so
  // another writer that took it since the listing is caught; one that
  // made it in another case since the listing is not.
  virtual DosError RenameToFreeName(const std::string& from, const std::string& to) = 0;
  // Replaces `to` by `from` in one atomic step (for rewrites that replace a
  // file on purpose; see replace_file.h). A `to` that is a symbolic link is
  // itself replaced: the file it leads to stays as it was.
  virtual DosError Replace(const std::string& from, const std::string& to) = 0;
  // The file a rewrite of `path` should replace, as a host path: the path's
  // own file, or for a symbolic link the regular file it leads to (so that
  // a linked list stays linked). 2 when nothing is there; 5 for a link that
  // leads to a directory, a device, a pipe or nowhere, and for a link made
  // by a user other than root, this process's user or the owner of the
  // file it leads to (a link planted by someone who may write the
  // directory but not the file).
  virtual DosError RewriteTarget(const std::string& path, std::string* host) = 0;
  // Gives the open file h the owner, group and permission bits of the
  // regular file `path` names (not following a link in its last
  // component). Owner and group change only where the process may change
  // them (as root); nothing is copied when `path` is no regular file. Only
  // for a file the program itself has just created.
  virtual DosError CopyOwnerAndMode(Handle h, const std::string& path) = 0;
  // *same: whether `path` still names the file open as h (false once
  // another program has replaced or removed it).
  virtual DosError IsSameFile(Handle h, const std::string& path, bool* same) = 0;
  virtual DosError Delete(const std::string& path) = 0;
  virtual DosError MakeDirectory(const std::string& path) = 0;

  // Directory search. The pattern's last component may hold the DOS
  // wildcards * and ?. Ordinary files always match; directories match when
  // the mask has kAttrDirectory, read-only and hidden files when the mask
  // has theirs. No more entries: 18 from FindNext, 2 from FindFirst (3 when
  // the directory is missing). Wildcards: MatchesDosPattern (dos_path.h).
  // Entries come sorted by the byte values of their names; "." and ".."
  // never come. Attributes: directory; read-only when the process may not
  // write the file; hidden when the name starts with "."; archive on every
  // file. Devices, pipes and sockets are never found.
  virtual DosError FindFirst(const std::string& pattern, uint8_t attrMask,
                             FindState* state) = 0;
  virtual DosError FindNext(FindState* state) = 0;
  // The names of the files that match the pattern (read-only and hidden
  // ones included, no directories), in no particular order and without
  // attributes, so that a directory of thousands of entries costs one pass
  // over its names. No match is success with no names; a missing directory
  // gives 3. The base version walks FindFirst and FindNext.
  virtual DosError ListFiles(const std::string& pattern,
                             std::vector<std::string>* names);

  // The host path the DOS path names (existing components resolved without
  // case, a new last component in lower case).
  virtual DosError HostPath(const std::string& path, std::string* host) = 0;
  // The full host path of an existing file or directory: absolute, with
  // every link, "." and ".." resolved, so that two names of one file give
  // the same text. 2 (3) when it is missing.
  virtual DosError FullPath(const std::string& path, std::string* host) = 0;

  // Why an operation on `path` gave `code`: the host path and the reason,
  // told from the code and from what the host's file system holds now (a
  // drive not mapped, the component that is missing or no directory, a
  // directory where a file is wanted, permissions, the part of the trust
  // rule a file fails). A path that ends in a separator names a directory.
  // The base version tells only HostPath and the code's own words.
  virtual FailureExplained ExplainFailure(const std::string& path, DosError code);

  virtual LocalTime Now() = 0;
  virtual void Pause(uint32_t milliseconds) = 0;
};

// What a DOS error number means to the sysop ("no such file", "disk full").
std::string ReasonOfCode(DosError code);

// " (<host>): <reason>" for a line that names `path`; only ": <reason>"
// when the host path is unknown or the path's own text.
std::string WhereAndWhy(const std::string& path, const FailureExplained& explained);
// The same for `path`, which failed with `code`, as `env` explains it.
std::string WhereAndWhy(Env& env, const std::string& path, DosError code);

inline constexpr DosError kNoMoreFiles = 18;

// The process's real environment (a PosixEnv), with the drive map that
// QUORVANE_DRIVES held when it was first asked for.
Env& DefaultEnv();

// The id of the running process, as other programs see it.
uint32_t ProcessId();

// Whether a file name is one CreateUnique makes: eight decimal digits.
inline bool IsUniqueName(const std::string& name) {
  return name.size() == 8 && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace qv::platform
