// The two options of quorvane. Only the exact words below are options, and
// only as the first argument; any other first argument is the
// configuration file, as it always was.
#pragma once

#include <string>
#include <vector>

namespace qv::quorvane {

enum class Option { kNone, kHelp, kVersion };

// "--help" or "-h", "--version" or "-V" as the first argument.
Option OptionOf(const std::vector<std::string>& args);

// "quorvane 3.0.0": the program's name and the version of the build.
std::string VersionLine();
// The short usage that --help prints on standard output.
std::string UsageText();

}  // namespace qv::quorvane
