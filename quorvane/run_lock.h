// One run at a time in a work directory.
//
// Runs that share a work directory (a cron run and a manual one, two
// configurations of one board) would take each other's work files. A run
// therefore holds an exclusive region lock on the whole of QVNLOCK.$$$ in
// the work directory for as long as it lives; the file holds the process
// id of its holder. The lock is the kernel's: a run that is killed lets go
// of it at once, and the file stays (removing it would let two runs hold
// locks on two different files of that name).
#pragma once

#include <string>

#include "platform/env.h"

namespace qv::quorvane {

inline constexpr const char* kRunLockName = "QVNLOCK.$$$";
// How long a second run waits for the first, in tries kRunLockPause apart.
inline constexpr int kRunLockTries = 600;
inline constexpr uint32_t kRunLockPause = 100;  // milliseconds: 60 s in all
// The exit code of a run that gave up waiting: no file error has it.
inline constexpr int kRunLockedCode = 75;

class RunLock {
 public:
  explicit RunLock(platform::Env& env) : env_(env) {}
  ~RunLock();  // lets the next run in
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock, waiting for a run that holds it up to kRunLockTries
  // tries. True once held; false when the other run still holds it, with
  // *holder its process id ("" when the file does not say). A lock file
  // that cannot be used (no trusted work file) ends the run by the
  // run-time error rule.
  bool Take(std::string* holder);

 private:
  void OpenFile();
  std::string HolderOf();
  void NoteHolder();

  platform::Env& env_;
  platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace qv::quorvane
