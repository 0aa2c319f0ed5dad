// The run of quorvane from the command line to the exit code.
#pragma once

#include <ostream>
#include <string>

#include "console/console.h"
#include "platform/env.h"
#include "quorvane/options.h"
#include "quorvane/run_notes.h"

namespace qv::quorvane {

// Exit codes of failures that are no file error: memory ran out, and any
// other unexpected failure. Both are run-time errors by the same rule.
inline constexpr int kOutOfMemoryCode = 203;
inline constexpr int kUnexpectedFailureCode = 217;

// Runs every step once, in order, and returns the exit code; of the command
// line it takes the configuration file, the start date and --skip-empty.
// `terminal` says whether
// the screen is shown; without one every failure is also a line on
// `errors` (run_notes.h). The "Runtime error N" line goes to `errors`
// either way. The cursor is restored and the screen flushed however the
// run ends, an unexpected exception included. `posted` is told of each
// report posted.
int RunQuorvane(platform::Env& env, console::Console& console,
                const CommandLine& line, std::ostream& errors,
                bool terminal, const PostedReport& posted = {});

}  // namespace qv::quorvane
