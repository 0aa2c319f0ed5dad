// quorvane --dry-run: the whole run, its earlier periods finished, its log
// scanned, its counters raised and its report posted, in memory only
// (platform/overlay_env.h), and then what it would have posted and raised.
#pragma once

#include <ostream>

#include "platform/env.h"
#include "quorvane/options.h"

namespace qv::quorvane {

// Runs as RunQuorvane would without a terminal (its failure lines on
// `errors`), writing nothing anywhere, then prints on `out`, as text or as
// one JSON document (line.json), each report it would post (its area,
// first message number and parts, its text) and each counter it would
// raise (list, line, name, old and new value). The exit code is the run's.
int DryRun(platform::Env& env, const CommandLine& line, std::ostream& out, std::ostream& errors);

}  // namespace qv::quorvane
