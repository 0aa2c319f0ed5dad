/*
 * Wraps another Env so that a test chooses which file calls fail, where the process dies and when
 * the disk is full. A file operation first goes through Count, which numbers the call and gives
 * the code of a fault it meets; only on kOk does it go on to the wrapped Env, with Close as the
 * exception. Opened notes the handles of successful opens and creates, and FileOf reads that map
 * to name the file of a later handle call.
 */
#include "tests/support/fault_env.h"

#include <unistd.h>

#include <algorithm>

namespace qv::test {

using platform::kDiskWriteError;
using platform::kNoHandle;
using platform::kOk;

// n is turned into an absolute call number. After 4 writes, n = 1 stores 5, and the next write
// raises the counter to 5 and meets it.
void FaultEnv::FailCall(Operation op, uint64_t n, DosError code, bool fromThenOn) {
  faults_.push_back(Fault{op, calls_[size_t(op)] + n, code, fromThenOn});
}

// Only one death is armed at a time; a second call replaces the first.
void FaultEnv::DieAt(Operation op, uint64_t n, uint32_t keepBytes) {
  death_ = Death{op, calls_[size_t(op)] + n, keepBytes};
}

DosError FaultEnv::Count(Operation op, const std::string& file, const void* buf, uint32_t n,
                         Handle h) {
  // Counting comes before the checks, so the first call has number 1 and failed calls use up a
  // number too.
  ++calls_[size_t(op)];
  ++calls_[size_t(Operation::kAny)];
  // The death is looked at before the faults, so a call that matches both ends the process.
  if (death_ && (death_->op == op || death_->op == Operation::kAny) &&
      calls_[size_t(death_->op)] == death_->at) {
    if (op == Operation::kWrite && death_->keepBytes > 0) {
      uint32_t written = 0;
      // The qualified call goes past this class's own Write, so these bytes are neither counted
      // again nor held to the disk space. min keeps a keepBytes above n from reading past the
      // caller's buffer.
      EnvWrapper::Write(h, buf, std::min(n, death_->keepBytes), &written);
    }
    _exit(kDiedExitCode);
  }
  // Faults are tried in the order they were armed, and the first match gives the code. Each is
  // held against its own counter: after an open and a read, a kAny fault at 3 hits the first
  // write.
  for (const Fault& fault : faults_) {
    if (fault.op != op && fault.op != Operation::kAny) continue;
    uint64_t call = calls_[size_t(fault.op)];
    if (call == fault.at || (fault.fromThenOn && call > fault.at)) {
      failed_.push_back(FailedCall{op, file});
      return fault.code;
    }
  }
  return kOk;
}

const std::string& FaultEnv::FileOf(Handle h) const {
  static const std::string kUnknown;
  const auto it = open_.find(h);
  return it == open_.end() ? kUnknown : it->second;
}

DosError FaultEnv::Opened(DosError result, const Handle* h, const std::string& path) {
  // The handle is read only now, after the wrapped call has filled it in. Assigning replaces an
  // old name if the handle value was seen before.
  if (result == kOk) open_[*h] = path;
  return result;
}

DosError FaultEnv::Open(const std::string& path, uint8_t mode, Handle* h) {
  *h = kNoHandle;
  // A nonzero code counts as failure here, which relies on kOk being 0. The handle is cleared
  // beforehand, so a fault leaves kNoHandle behind.
  if (DosError e = Count(Operation::kOpen, path)) return e;
  return Opened(EnvWrapper::Open(path, mode, h), h, path);
}

DosError FaultEnv::Create(const std::string& path, Handle* h) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kCreate, path)) return e;
  return Opened(EnvWrapper::Create(path, h), h, path);
}

DosError FaultEnv::CreateNew(const std::string& path, Handle* h) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kCreateNew, path)) return e;
  return Opened(EnvWrapper::CreateNew(path, h), h, path);
}

DosError FaultEnv::CreateUnique(const std::string& dir, std::string* path, Handle* h,
                                const platform::UniqueNameNote& beforeCreate) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kCreateUnique, dir)) return e;
  // Opened takes *path by reference, so it sees the name the wrapped call has stored there,
  // whichever argument is evaluated first.
  return Opened(EnvWrapper::CreateUnique(dir, path, h, beforeCreate), h, *path);
}

DosError FaultEnv::CheckTrusted(const std::string& path) {
  if (DosError e = Count(Operation::kCheckTrusted, path)) return e;
  return EnvWrapper::CheckTrusted(path);
}

DosError FaultEnv::LinkCount(Handle h, uint32_t* links) {
  *links = 0;
  if (DosError e = Count(Operation::kLinkCount, FileOf(h))) return e;
  return EnvWrapper::LinkCount(h, links);
}

DosError FaultEnv::CreateWorkFile(const std::string& path, Handle* h) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kCreateWorkFile, path)) return e;
  return Opened(EnvWrapper::CreateWorkFile(path, h), h, path);
}

// Counted as an open: it is one, of a work file.
DosError FaultEnv::OpenWorkFile(const std::string& path, Handle* h) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kOpen, path)) return e;
  return Opened(EnvWrapper::OpenWorkFile(path, h), h, path);
}

DosError FaultEnv::OpenAppend(const std::string& path, Handle* h) {
  *h = kNoHandle;
  if (DosError e = Count(Operation::kOpenAppend, path)) return e;
  return Opened(EnvWrapper::OpenAppend(path, h), h, path);
}

DosError FaultEnv::Read(Handle h, void* buf, uint32_t n, uint32_t* got) {
  *got = 0;
  if (DosError e = Count(Operation::kRead, FileOf(h))) return e;
  return EnvWrapper::Read(h, buf, n, got);
}

DosError FaultEnv::Write(Handle h, const void* buf, uint32_t n, uint32_t* written) {
  *written = 0;
  if (DosError e = Count(Operation::kWrite, FileOf(h), buf, n, h)) return e;
  if (!diskSpace_) return EnvWrapper::Write(h, buf, n, written);
  // Position and size straight from the wrapped Env: these are not calls
  // of the writer, so they are neither counted nor failed.
  uint32_t position = 0, size = 0;
  if (DosError e = EnvWrapper::Seek(h, 0, SeekFrom::kCurrent, &position)) return e;
  if (DosError e = EnvWrapper::FileSize(h, &size)) return e;
  // The file may grow by the free space; bytes written over its present
  // bytes need no room.
  const uint64_t room = uint64_t{size} + *diskSpace_;
  // A position at or past room gets 0, since the unsigned subtraction would wrap. With size 100,
  // 20 bytes free, position 90 and n = 50, room is 120 and fits is 30: 10 bytes over old ones and
  // 20 new.
  const uint32_t fits =
      position >= room ? 0 : uint32_t(std::min<uint64_t>(n, room - position));
  DosError e = fits > 0 ? EnvWrapper::Write(h, buf, fits, written) : kOk;
  const uint64_t end = uint64_t{position} + *written;
  if (end > size) *diskSpace_ -= end - size;
  // An error of the wrapped Env is kept; the full disk is reported only when the write of what
  // fits went well.
  if (e == kOk && fits < n) e = kDiskWriteError;
  return e;
}

DosError FaultEnv::Seek(Handle h, int64_t offset, SeekFrom from, uint32_t* position) {
  if (DosError e = Count(Operation::kSeek, FileOf(h))) return e;
  return EnvWrapper::Seek(h, offset, from, position);
}

DosError FaultEnv::Truncate(Handle h) {
  if (DosError e = Count(Operation::kTruncate, FileOf(h))) return e;
  return EnvWrapper::Truncate(h);
}

DosError FaultEnv::FileSize(Handle h, uint32_t* size) {
  *size = 0;
  if (DosError e = Count(Operation::kFileSize, FileOf(h))) return e;
  return EnvWrapper::FileSize(h, size);
}

DosError FaultEnv::Close(Handle h) {
  // The name must be used before the entry is erased, as FileOf returns a reference into the map.
  // The fault is held back until the handle is closed.
  DosError fault = Count(Operation::kClose, FileOf(h));
  open_.erase(h);
  DosError e = EnvWrapper::Close(h);
  return fault != kOk ? fault : e;
}

DosError FaultEnv::Commit(Handle h) {
  if (DosError e = Count(Operation::kCommit, FileOf(h))) return e;
  return EnvWrapper::Commit(h);
}

DosError FaultEnv::Lock(Handle h, uint32_t offset, uint32_t length) {
  if (DosError e = Count(Operation::kLock, FileOf(h))) return e;
  return EnvWrapper::Lock(h, offset, length);
}

DosError FaultEnv::Unlock(Handle h, uint32_t offset, uint32_t length) {
  if (DosError e = Count(Operation::kUnlock, FileOf(h))) return e;
  return EnvWrapper::Unlock(h, offset, length);
}

DosError FaultEnv::Rename(const std::string& from, const std::string& to) {
  if (DosError e = Count(Operation::kRename, from)) return e;
  return EnvWrapper::Rename(from, to);
}

DosError FaultEnv::RenameToFreeName(const std::string& from, const std::string& to) {
  if (DosError e = Count(Operation::kRenameToFreeName, from)) return e;
  return EnvWrapper::RenameToFreeName(from, to);
}

DosError FaultEnv::Replace(const std::string& from, const std::string& to) {
  if (DosError e = Count(Operation::kReplace, from)) return e;
  return EnvWrapper::Replace(from, to);
}

DosError FaultEnv::RewriteTarget(const std::string& path, std::string* host) {
  if (DosError e = Count(Operation::kRewriteTarget, path)) return e;
  return EnvWrapper::RewriteTarget(path, host);
}

DosError FaultEnv::CopyOwnerAndMode(Handle h, const std::string& path) {
  // Recorded under the path argument, not the name the handle was opened by.
  if (DosError e = Count(Operation::kCopyOwnerAndMode, path)) return e;
  return EnvWrapper::CopyOwnerAndMode(h, path);
}

DosError FaultEnv::IsSameFile(Handle h, const std::string& path, bool* same) {
  *same = false;
  if (DosError e = Count(Operation::kIsSameFile, path)) return e;
  return EnvWrapper::IsSameFile(h, path, same);
}

DosError FaultEnv::Delete(const std::string& path) {
  if (DosError e = Count(Operation::kDelete, path)) return e;
  return EnvWrapper::Delete(path);
}

DosError FaultEnv::MakeDirectory(const std::string& path) {
  if (DosError e = Count(Operation::kMakeDirectory, path)) return e;
  return EnvWrapper::MakeDirectory(path);
}

DosError FaultEnv::FindFirst(const std::string& pattern, uint8_t attrMask, FindState* state) {
  if (DosError e = Count(Operation::kFindFirst, pattern)) return e;
  return EnvWrapper::FindFirst(pattern, attrMask, state);
}

DosError FaultEnv::FindNext(FindState* state) {
  if (DosError e = Count(Operation::kFindNext, state->pattern)) return e;
  return EnvWrapper::FindNext(state);
}

// Neither Now nor Pause goes through Count, so they meet no fault and do not shift the numbering
// of kAny.
LocalTime FaultEnv::Now() { return time_ ? *time_ : EnvWrapper::Now(); }

void FaultEnv::Pause(uint32_t milliseconds) {
  pausedMilliseconds_ += milliseconds;
  ++pauseCount_;
}

}  // namespace qv::test
