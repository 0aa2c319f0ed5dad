// quorvane-stats: what the history of requests tells (the files wanted,
// the systems that ask, the names the board lacks, the requests per day),
// a whole mailer log brought into it, and a "Top requests" bulletin.
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/env.h"
#include "quorvane_version.h"
#include "stats_tool/stats_commands.h"
#include "stats_tool/stats_options.h"

namespace {

using namespace qv;

// Output that cannot be written (a full disk, a closed pipe) is a failure
// of its own.
int Flushed(int code) {
  if (std::cout.flush()) return code;
  std::cerr << "quorvane-stats: cannot write the output\n";
  return 2;
}

int Printed(const std::string& text) {
  std::cout << text;
  return Flushed(0);
}

// Whether the terminal shows UTF-8, as the locale of LC_ALL, LC_CTYPE and
// LANG says it does.
bool Utf8Terminal() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

int Dispatch(const std::vector<std::string>& args) {
  std::string wrong;
  const std::optional<stats_tool::StatsCommandLine> line =
      stats_tool::ParseStatsCommandLine(args, &wrong);
  if (!line) {
    std::cerr << "quorvane-stats: " << wrong << "\n"
              << stats_tool::StatsUsageLines() << "See quorvane-stats --help.\n";
    return stats_tool::kStatsUsageErrorCode;
  }
  switch (line->command) {
    case stats_tool::StatsCommand::kHelp:
      return Printed(stats_tool::StatsHelpText());
    case stats_tool::StatsCommand::kVersion:
      return Printed(std::string("quorvane-stats ") + QV_VERSION + "\n");
    default:
      return Flushed(stats_tool::RunStatsCommand(platform::DefaultEnv(), *line, Utf8Terminal(),
                                                 std::cout, std::cerr));
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::cerr << "quorvane-stats: out of memory\n";
  } catch (const std::exception& failure) {
    std::cerr << "quorvane-stats: unexpected failure: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "quorvane-stats: unexpected failure\n";
  }
  return 2;
}
