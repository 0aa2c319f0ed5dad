// quorvane --status: what a configuration resolves to on this machine and
// what its runs have left, for a sysop at the shell, changing nothing.
#pragma once

#include <ostream>

#include "platform/env.h"
#include "quorvane/options.h"

namespace qv::quorvane {

// The exit codes of --status.
inline constexpr int kNothingPendingCode = 0;
inline constexpr int kWorkPendingCode = 1;
inline constexpr int kConfigUnreadableCode = 2;

// Prints, as text or as one JSON document (line.json): the configuration
// file and the places it names (the mailer log, the message area, the
// resume stamp, the program log, the work directory), each with its host
// path and whether it is there; the resume stamp; the work of this
// configuration that waits in the work directory, and that of others; the
// last runs in the program log. Reads only. Exit 0 when none of this
// configuration's work waits, 1 when some does, 2 when the configuration
// is missing or cannot be read (also said on `errors`).
int ShowStatus(platform::Env& env, const CommandLine& line, std::ostream& out,
               std::ostream& errors);

}  // namespace qv::quorvane
