// The command line of quorvane-stats: a command, its operand and its
// options. Options may stand anywhere before "--"; any other word that
// starts with "-" is a usage error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_reports.h"

namespace qv::stats_tool {

enum class StatsCommand {
  kImport, kTopFiles, kTopSystems, kUnmet, kDaily, kWeekly, kBulletin, kHelp, kVersion
};

enum class OutputForm { kText, kJson, kCsv };

struct StatsCommandLine {
  StatsCommand command = StatsCommand::kHelp;
  std::string history;  // --history; "" leaves it to QUORVANE_HISTORY
  std::string operand;  // import: the log; bulletin: the area specification
  std::string mailer;   // import: FRONTDOOR or INTERMAIL
  // The range as given, in day numbers; none given: all days (a bulletin:
  // the last 30).
  std::optional<uint32_t> since, until, days;
  size_t limit = 20;  // 0: every row
  OutputForm form = OutputForm::kText;
  std::string configFile = "QUORVANE.CFG";  // bulletin
};

// The days a bulletin covers when no range is given.
inline constexpr uint32_t kBulletinDays = 30;

// Nothing, with *error, for an unknown command or option, a command
// without its operand or with more, an option the command does not take,
// or a wrong value. --help and --version end the parse where they stand.
std::optional<StatsCommandLine> ParseStatsCommandLine(const std::vector<std::string>& args,
                                                      std::string* error);

// The days of the line's range: --days N are the N days ending with
// --until (default `today`); --since and --until alone leave the other
// end open.
history::DayRange RangeOf(const StatsCommandLine& line, uint32_t today);

inline constexpr int kStatsUsageErrorCode = 64;

std::string StatsUsageLines();
std::string StatsHelpText();

}  // namespace qv::stats_tool
