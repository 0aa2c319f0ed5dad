// The command line of quorvane-area: a verb, an area specification as the
// configuration holds it, and the verb's options. Options may stand
// anywhere before "--"; any other word that starts with "-" is a usage
// error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/dates.h"

namespace qv::area_tool {

enum class AreaVerb { kList, kShow, kCheck, kRepair, kCreate, kHelp, kVersion };

struct AreaCommandLine {
  AreaVerb verb = AreaVerb::kHelp;
  std::string spec = {};
  // show: the message number, or 0 for the last message.
  int32_t number = 0;
  // list: only the last N messages (0: all), only those dated at or after.
  int32_t last = 0;
  std::optional<util::PackedStamp> since = {};
  bool json = false;
  bool noKludges = false;  // show: control lines left out
  bool raw = false;        // show: the text's bytes as stored
  bool dryRun = false;     // repair: say what would be done, change nothing
};

// Nothing, with *error, for an unknown verb or option, a verb without its
// specification, an option the verb does not take, or a wrong value.
// --help and --version end the parse where they stand.
std::optional<AreaCommandLine> ParseAreaCommandLine(const std::vector<std::string>& args,
                                                    std::string* error);

inline constexpr int kAreaUsageErrorCode = 64;

std::string AreaUsageLines();
std::string AreaHelpText();

}  // namespace qv::area_tool
