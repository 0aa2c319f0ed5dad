// quorvane: reports the file requests the mailer served since the last run.
#include <iostream>
#include <memory>
#include <vector>

#include "console/console.h"
#include "console/terminal_display.h"
#include "platform/env.h"
#include "quorvane/run_driver.h"

int main(int argc, char** argv) {
  using namespace qv::console;
  std::unique_ptr<TerminalDisplay> display =
      TerminalDisplay::OpenControllingTerminal();
  Screen screen;
  Console console(screen, display.get());
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qv::quorvane::RunQuorvane(qv::platform::DefaultEnv(), console, args, std::cerr);
}
