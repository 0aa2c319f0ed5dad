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

[[noreturn]] inline void RuntimeError(DosError code, const std::string& file = {}) {
  throw RunEnd{code, "Runtime error " + std::to_string(code), file};
}

// The run-time error rule: a failed operation ends the run.
inline void CheckIo(DosError code, const std::string& file = {}) {
  if (code != kOk) RuntimeError(code, file);
}

}  // namespace qv::platform
