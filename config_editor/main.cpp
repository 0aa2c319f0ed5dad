// quorvane-config: the full-screen editor of the configuration file.
#include <iostream>
#include <memory>
#include <string>

#include "config_editor/config_editor.h"
#include "config_editor/curses_terminal.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/env.h"
#include "platform/run_end.h"

int main() {
  using namespace qv;
  std::string problem;
  std::unique_ptr<config_editor::CursesTerminal> terminal =
      config_editor::CursesTerminal::Open(&problem);
  if (terminal == nullptr) {
    std::cerr << problem << "\n";
    return 1;
  }
  console::Screen screen;
  console::Console console(screen, terminal.get());
  int exitCode = 0;
  std::string message;
  try {
    exitCode = config_editor::RunConfigEditor(platform::DefaultEnv(), console,
                                              *terminal, *terminal);
  } catch (const platform::RunEnd& end) {
    exitCode = end.exitCode;
    message = end.message;
  }
  // The terminal is given back before the message, so that it stays
  // readable below the shell's prompt.
  terminal.reset();
  if (!message.empty()) std::cerr << message << "\n";
  return exitCode;
}
