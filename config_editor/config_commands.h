// The commands of quorvane-config that need no terminal: the record shown,
// checked, set key by key, or made from its text (config/config_text.h).
// Each says what it refused on `errors` as "quorvane-config: <text>" and
// changes a file only when everything asked of it passed.
#pragma once

#include <istream>
#include <ostream>

#include "config_editor/editor_options.h"
#include "platform/env.h"

namespace qv::config_editor {

// The exit codes of the commands.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandRefused = 1;    // a value refused, or --check found an error
inline constexpr int kCommandFileFailed = 2;  // missing, no configuration, not written

// Runs the command of `line` (--show, --set, --check or --import).
int RunConfigCommand(platform::Env& env, const EditorCommandLine& line, std::istream& input,
                     std::ostream& out, std::ostream& errors);

}  // namespace qv::config_editor
