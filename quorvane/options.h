// The options of quorvane. Only the exact words below are options; any
// other argument is the configuration file, as it always was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/dates.h"

namespace qv::quorvane {

enum class Option { kNone, kHelp, kVersion };

// "--help" or "-h", "--version" or "-V" as the first argument.
Option OptionOf(const std::vector<std::string>& args);

// What a run is asked for: a start date chosen on the command line, taken
// as the resume stamp ("--since DATE" or "--since=DATE" before the
// configuration file), and the other arguments, the configuration file
// first. "--" ends the options, so that a file named like one is reached.
struct RunArguments {
  std::optional<util::PackedStamp> since;
  std::vector<std::string> rest;
};

// Nothing, with *error, for a --since without its date or with a text that
// is no date ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM").
std::optional<RunArguments> ParseRunArguments(const std::vector<std::string>& args,
                                              std::string* error);

// The exit code of a command line that asks for nothing a run can do.
inline constexpr int kUsageErrorCode = 64;

// "quorvane 3.0.0": the program's name and the version of the build.
std::string VersionLine();
// The short usage that --help prints on standard output.
std::string UsageText();

}  // namespace qv::quorvane
