// The command line of quorvane. Options may stand anywhere before "--",
// which ends them, so that a configuration file named like an option is
// still reached; any other word that starts with "-" is a usage error.
// The first word that is no option names the configuration file; further
// ones are ignored, as they always were.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/dates.h"

namespace qv::quorvane {

enum class Command { kRun, kDryRun, kStatus, kHelp, kVersion };

struct CommandLine {
  Command command = Command::kRun;
  std::string configFile = {};  // as given; empty for the default
  // A start date chosen for the run, taken as the resume stamp.
  std::optional<util::PackedStamp> since = {};
  bool skipEmpty = false;  // a period without requests posts nothing
  bool json = false;       // --status and --dry-run print one JSON document
  // The history file (--history); main fills in QUORVANE_HISTORY when no
  // option names one. "": no history.
  std::string history = {};
};

// Nothing, with *error saying why, for a word that is no option, an option
// without its value or with a wrong one, and options that do not go
// together. --help and --version end the parse where they stand.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error);

// The exit code of a command line that asks for nothing quorvane can do;
// no other outcome has it.
inline constexpr int kUsageErrorCode = 64;

// "quorvane 3.0.0": the program's name and the version of the build.
std::string VersionLine();
// The synopsis, for a usage error on standard error.
std::string UsageLines();
// What --help prints on standard output: the synopsis and every option.
std::string HelpText();

}  // namespace qv::quorvane
