// quorvane: reports the file requests the mailer served since the last run.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "console/console.h"
#include "console/terminal_display.h"
#include "platform/env.h"
#include "quorvane/options.h"
#include "quorvane/run_driver.h"

int main(int argc, char** argv) {
  using namespace qv::console;
  using namespace qv::quorvane;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (OptionOf(args)) {
    case Option::kHelp:
      std::cout << UsageText();
      return std::cout.flush() ? 0 : 1;
    case Option::kVersion:
      std::cout << VersionLine() << '\n';
      return std::cout.flush() ? 0 : 1;
    case Option::kNone:
      break;
  }
  // RunQuorvane catches every failure of the run itself; this is the last
  // guard, for the terminal and the screen around it.
  try {
    std::unique_ptr<TerminalDisplay> display = TerminalDisplay::OpenControllingTerminal();
    Screen screen;
    Console console(screen, display.get());
    return RunQuorvane(qv::platform::DefaultEnv(), console, args, std::cerr,
                       display != nullptr);
  } catch (const std::bad_alloc&) {
    std::cerr << "quorvane: Runtime error " << kOutOfMemoryCode << " (out of memory)\n";
    return kOutOfMemoryCode;
  } catch (...) {
    std::cerr << "quorvane: Runtime error " << kUnexpectedFailureCode << " (unexpected failure)\n";
    return kUnexpectedFailureCode;
  }
}
