// A second process that holds a region lock on a file, for tests of locks
// against other programs. Every step is a message over a pipe, so nothing
// depends on timing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace qv::test {

// The child opens the file read/write through the real Env and locks the
// region; it then keeps the handle open until told to unlock or to end.
class LockHolder {
 public:
  LockHolder(const std::string& path, uint32_t offset, uint32_t length);
  ~LockHolder() { Exit(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // What the child's Open, else its Lock, returned.
  platform::DosError lockResult() const { return lockResult_; }
  bool locked() const { return lockResult_ == platform::kOk; }
  // The child unlocks the region and stays alive; its Unlock's result.
  platform::DosError Release();
  // The child ends without unlocking (its lock ends with it).
  void Exit();
  pid_t pid() const { return pid_; }

 private:
  void Tell(char what);
  platform::DosError Reply();

  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
  platform::DosError lockResult_ = 0xFFFF;
};

// What a lock request of another process gets at once (the process ends
// right after, so the lock does not stay).
inline platform::DosError LockInOtherProcess(const std::string& path,
                                             uint32_t offset, uint32_t length) {
  return LockHolder(path, offset, length).lockResult();
}

}  // namespace qv::test
