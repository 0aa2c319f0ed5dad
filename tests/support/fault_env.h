// Envs for tests that wrap another Env.
//
// FaultEnv counts calls per operation, fails chosen calls
// with a chosen DOS error, simulates a full disk, and replaces the clock
// and the pause, so that a test can drive every failure path of a writer:
// for N = 1, 2, ... fail the Nth call until the operation succeeds without
// meeting the fault. The programs call their Env from one thread, so the
// Nth call of a run is the same call every time the run is made.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace qv::test {

using platform::DosError;
using platform::Env;
using platform::FindState;
using platform::Handle;
using platform::LocalTime;
using platform::SeekFrom;

// The tests' wrappers derive from the platform's.
using platform::EnvWrapper;

// The operations FaultEnv counts and can fail. kAny stands for all of them
// together: "the Nth file operation, whatever it is".
enum class Operation {
  kOpen, kCreate, kCreateNew, kCreateUnique, kOpenAppend, kRead, kWrite, kSeek, kTruncate,
  kFileSize, kClose, kCommit, kLock, kUnlock, kRename, kReplace, kDelete,
  kMakeDirectory, kFindFirst, kFindNext, kCreateWorkFile, kRewriteTarget,
  kCopyOwnerAndMode, kIsSameFile, kRenameToFreeName, kCheckTrusted, kLinkCount, kAny
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target) : EnvWrapper(target) {}

  // The nth call of `op` from now on (n = 1: the next one) fails with
  // `code`; with fromThenOn every call after it fails as well. A failing
  // call does not reach the wrapped Env and leaves nothing behind (no
  // handle, no bytes), except Close: the handle is closed anyway, as a
  // failing close(2) releases its descriptor. Several faults may be armed.
  void FailCall(Operation op, uint64_t n, DosError code, bool fromThenOn = false);
  void ClearFaults() { faults_.clear(); }

  // A call that met a fault: its operation and the file it was made on
  // (the path it names; for a handle, the path the handle was opened by;
  // for CreateUnique, the directory; for FindNext, the search's pattern).
  struct FailedCall {
    Operation op;
    std::string file;
    bool operator==(const FailedCall&) const = default;
  };
  // Every call that met a fault, in order.
  const std::vector<FailedCall>& FailedCalls() const { return failed_; }

  // "Dies here": the nth call of `op` from now on (kAny: the nth file
  // operation) ends the process at once with kDiedExitCode, as a kill or a
  // power loss would: _exit, so no destructor, rollback or buffered write of
  // the process runs. A Write first passes its leading `keepBytes` bytes on
  // (a write cut short); any other call does nothing before the end. Used
  // in a forked child (tests/support/processes.h).
  void DieAt(Operation op, uint64_t n, uint32_t keepBytes = 0);
  static constexpr int kDiedExitCode = 86;

  // Calls of `op` since construction, failed ones included.
  uint64_t Calls(Operation op) const { return calls_[size_t(op)]; }

  // Full disk: from now on the files written through this Env grow by at
  // most `bytes` more bytes in total; bytes written over a file's present
  // bytes take no room (a gap left by a seek past the end does). A write
  // that does not fit stores what fits and gives 101.
  void SetDiskSpace(uint64_t bytes) { diskSpace_ = bytes; }
  void ClearDiskSpace() { diskSpace_.reset(); }

  // Now() returns this time from now on instead of the wrapped clock.
  void SetTime(const LocalTime& time) { time_ = time; }
  // Pause() never sleeps; it only adds up.
  uint64_t PausedMilliseconds() const { return pausedMilliseconds_; }
  uint64_t PauseCount() const { return pauseCount_; }

  // Handles opened through this Env and not closed yet.
  size_t OpenHandles() const { return open_.size(); }

  DosError Open(const std::string& path, uint8_t mode, Handle* h) override;
  DosError Create(const std::string& path, Handle* h) override;
  DosError CreateNew(const std::string& path, Handle* h) override;
  DosError CreateUnique(const std::string& dir, std::string* path, Handle* h,
                        const platform::UniqueNameNote& beforeCreate = {}) override;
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
  // The Env's own walk over FindFirst and FindNext, so that the faults
  // reach a listing through them.
  DosError ListFiles(const std::string& pattern, std::vector<std::string>* names) override {
    return Env::ListFiles(pattern, names);
  }
  LocalTime Now() override;
  void Pause(uint32_t milliseconds) override;

 private:
  struct Fault {
    Operation op;
    uint64_t at;  // the call number (of op, or of all for kAny) that fails
    DosError code;
    bool fromThenOn;
  };

  struct Death {
    Operation op;
    uint64_t at;
    uint32_t keepBytes;
  };

  // Counts a call of op on `file`; the code of the fault it meets, else
  // kOk. Ends the process when the call is the armed death (a Write: after
  // the bytes it keeps).
  DosError Count(Operation op, const std::string& file, const void* buf = nullptr,
                 uint32_t n = 0, Handle h = platform::kNoHandle);
  // The path a handle was opened by; empty for one not opened here.
  const std::string& FileOf(Handle h) const;
  // Records a handle that an open or create of `path` produced.
  DosError Opened(DosError result, const Handle* h, const std::string& path);

  std::array<uint64_t, size_t(Operation::kAny) + 1> calls_{};
  std::vector<Fault> faults_;
  std::vector<FailedCall> failed_;
  std::optional<Death> death_;
  std::optional<uint64_t> diskSpace_;
  std::optional<LocalTime> time_;
  uint64_t pausedMilliseconds_ = 0;
  uint64_t pauseCount_ = 0;
  std::map<Handle, std::string> open_;  // the handles not closed yet, by path
};

}  // namespace qv::test
