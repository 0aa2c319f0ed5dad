// Ending the run from deep inside a step.
//
// The programs end early only with an exit code of their own (1 to 4, 10)
// or by the run-time error rule: a file operation without a failure path
// of its own failed, "Runtime error N" goes to standard error and N is the
// exit code. Both are this one exception, caught only in main, which
// restores the cursor, flushes the screen, prints the message and exits.
// The message-base layer never throws.
#pragma once

#include <string>

#include "platform/env.h"

namespace qv::platform {

struct RunEnd {
  int exitCode;
  std::string message;  // for standard error; empty for orderly ends
  std::string file;     // the file a run-time error concerns, when known
};

[[noreturn]] inline void EndRun(int exitCode) { throw RunEnd{exitCode, {}, {}}; }

// The end of a run by the run-time error rule.
inline RunEnd RuntimeErrorEnd(int code, const std::string& file = {}) {
  return RunEnd{code, "Runtime error " + std::to_string(code), file};
}

[[noreturn]] inline void RuntimeError(DosError code, const std::string& file = {}) {
  throw RuntimeErrorEnd(code, file);
}

// What a DOS error number means, in a few words ("access denied").
inline const char* DosErrorName(DosError code) {
  switch (code) {
    case kInvalidFunction: return "invalid function";
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kInvalidHandle: return "invalid handle";
    case kLockViolation: return "lock violation";
    case kReadPastEnd: return "read past end";
    case kDiskWriteError: return "disk write error";
    case kFileNotOpen: return "file not open";
    default: return "file error";
  }
}

// The run-time error rule: a failed operation ends the run.
inline void CheckIo(DosError code, const std::string& file = {}) {
  if (code != kOk) RuntimeError(code, file);
}

}  // namespace qv::platform
