// The run of quorvane from the command line to the exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/env.h"

namespace qv::quorvane {

inline constexpr const char* kTearLine = "--- Quorvane v. 3.0";

// " * Origin: <BBS name> (<address>) ", the blank behind the parenthesis
// included.
std::string OriginLine(const std::string& bbsName, const std::string& address);

// Runs every step once, in order, and returns the exit code. `args` are the
// command-line arguments without the program name. A "Runtime error N"
// line goes to `errors`. The cursor is restored and the screen flushed
// however the run ends.
int RunQuorvane(platform::Env& env, console::Console& console,
                const std::vector<std::string>& args, std::ostream& errors);

}  // namespace qv::quorvane
