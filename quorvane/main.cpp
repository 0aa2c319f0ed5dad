// quorvane: reports the file requests the mailer served since the last run.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "console/console.h"
#include "console/terminal_display.h"
#include "history/history_db.h"
#include "platform/env.h"
#include "quorvane/dry_run.h"
#include "quorvane/options.h"
#include "quorvane/run_driver.h"
#include "quorvane/status.h"

namespace {

using namespace qv::quorvane;

int Printed(const std::string& text) {
  std::cout << text;
  return std::cout.flush() ? 0 : 1;
}

// The run with its status screen on the terminal, when there is one.
int RunOnTerminal(const CommandLine& line) {
  using namespace qv::console;
  std::unique_ptr<TerminalDisplay> display = TerminalDisplay::OpenControllingTerminal();
  Screen screen;
  Console console(screen, display.get());
  return RunQuorvane(qv::platform::DefaultEnv(), console, line, std::cerr, display != nullptr);
}

int Dispatch(const std::vector<std::string>& args) {
  std::string wrong;
  std::optional<CommandLine> line = ParseCommandLine(args, &wrong);
  if (!line) {
    std::cerr << "quorvane: " << wrong << "\n" << UsageLines() << "See quorvane --help.\n";
    return kUsageErrorCode;
  }
  line->history = qv::history::HistoryPath(line->history);
  switch (line->command) {
    case Command::kHelp:
      return Printed(HelpText());
    case Command::kVersion:
      return Printed(VersionLine() + "\n");
    case Command::kStatus:
      return ShowStatus(qv::platform::DefaultEnv(), *line, std::cout, std::cerr);
    case Command::kDryRun:
      return DryRun(qv::platform::DefaultEnv(), *line, std::cout, std::cerr);
    case Command::kRun:
      break;
  }
  return RunOnTerminal(*line);
}

}  // namespace

int main(int argc, char** argv) {
  // Each command catches the failures of its own work; this is the last
  // guard, for the terminal and the screen around the run.
  try {
    return Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::cerr << "quorvane: Runtime error " << kOutOfMemoryCode << " (out of memory)\n";
    return kOutOfMemoryCode;
  } catch (...) {
    std::cerr << "quorvane: Runtime error " << kUnexpectedFailureCode << " (unexpected failure)\n";
    return kUnexpectedFailureCode;
  }
}
