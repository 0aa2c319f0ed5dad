// The verbs of quorvane-area on a message area: list, show and create.
#pragma once

#include <ostream>

#include "area_tool/area_options.h"
#include "platform/env.h"

namespace qv::area_tool {

// Runs the verb of `line` (list, show or create) through `env`: the output
// on `out`, each failure as one "quorvane-area: ..." line on `err`. The
// exit code: 0 done; 1 nothing to show (an empty area, no message N), or
// create of a base that is there; 2 the base cannot be opened, read or
// made.
int RunAreaCommand(platform::Env& env, const AreaCommandLine& line, std::ostream& out,
                   std::ostream& err);

}  // namespace qv::area_tool
