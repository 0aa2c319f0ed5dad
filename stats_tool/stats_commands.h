// The commands of quorvane-stats on the history of requests: import of a
// whole mailer log, the reports, and the bulletin posted into an area.
#pragma once

#include <ostream>

#include "platform/env.h"
#include "stats_tool/stats_options.h"

namespace qv::stats_tool {

// Runs the command of `line` (not --help or --version) on the history that
// the line or QUORVANE_HISTORY names, through `env`: the output on `out`,
// each failure as one "quorvane-stats: ..." line on `err`. Texts for the
// terminal as `utf8Terminal` says it shows them. The exit code: 0 done; 2
// the history, the log or the configuration cannot be read or written; 3
// the bulletin's area cannot be opened; 4 the bulletin was not stored; 64
// no history named.
int RunStatsCommand(platform::Env& env, const StatsCommandLine& line, bool utf8Terminal,
                    std::ostream& out, std::ostream& err);

}  // namespace qv::stats_tool
