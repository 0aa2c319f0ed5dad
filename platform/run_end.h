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
};

[[noreturn]] inline void EndRun(int exitCode) { throw RunEnd{exitCode, {}}; }

[[noreturn]] inline void RuntimeError(DosError code) {
  throw RunEnd{code, "Runtime error " + std::to_string(code)};
}

// The run-time error rule: a failed operation ends the run.
inline void CheckIo(DosError code) {
  if (code != kOk) RuntimeError(code);
}

}  // namespace qv::platform
