// One run at a time in a work directory, and of a configuration.
//
// Runs that share a work directory (a cron run and a manual one, two
// configurations of one board) would take each other's work files, and
// two runs of one configuration (from two directories) would scan one
// period twice. A run therefore holds an exclusive region lock on the
// whole of QVNLOCK.$$$ in the work directory, and on the whole of the
// configuration's lock file beside it (QUORVANE.CFG: QUORVANE.LCK), for
// as long as it lives, taken in that order; each file holds the process
// id of its holder. The locks are the kernel's: a run that is killed lets
// go of them at once, and the files stay (removing one would let two runs
// hold locks on two different files of that name).
#pragma once

#include <string>
#include <utility>

#include "platform/env.h"

namespace qv::quorvane {

inline constexpr const char* kRunLockName = "QVNLOCK.$$$";

// The configuration's lock file: named like its resume stamp, with the
// extension LCK.
std::string ConfigLockName(const std::string& configFileName);
// How long a second run waits for the first, in tries kRunLockPause apart.
inline constexpr int kRunLockTries = 600;
inline constexpr uint32_t kRunLockPause = 100;  // milliseconds: 60 s in all
// The exit code of a run that gave up waiting: no file error has it.
inline constexpr int kRunLockedCode = 75;

class RunLock {
 public:
  RunLock(platform::Env& env, std::string file) : env_(env), file_(std::move(file)) {}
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
  std::string file_;
  platform::Handle handle_ = platform::kNoHandle;
};

}  // namespace qv::quorvane
