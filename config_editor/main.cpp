// quorvane-config: the full-screen editor of the configuration file.
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config_editor/config_editor.h"
#include "config_editor/curses_terminal.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "quorvane_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: quorvane-config [CONFIG-FILE]\n"
    "       quorvane-config --help | --version\n"
    "\n"
    "Edits the configuration file of quorvane in a full-screen form (a\n"
    "terminal of at least 80 x 25). Without CONFIG-FILE it asks for the\n"
    "file name (Enter takes Quorvane.Cfg) before loading and again before\n"
    "saving; with it, that file is loaded and saved without asking, unless\n"
    "the save fails. F10 ends the form and saves.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Environment: QUORVANE_DRIVES maps DOS drive letters to directories;\n"
    "NO_COLOR shows the form without colours.\n"
    "\n"
    "See quorvane-config(1).\n";

// Only these exact words, and only as the first argument, are options.
bool Printed(const std::vector<std::string>& args, int* exitCode) {
  if (args.empty()) return false;
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
  } else if (args[0] == "--version" || args[0] == "-V") {
    std::cout << "quorvane-config " << QV_VERSION << '\n';
  } else {
    return false;
  }
  *exitCode = std::cout.flush() ? 0 : 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv;
  const std::vector<std::string> args(argv + 1, argv + argc);
  int exitCode = 0;
  if (Printed(args, &exitCode)) return exitCode;
  const std::string fileName = args.empty() ? std::string() : args[0];

  std::string message;
  try {
    std::string problem;
    std::unique_ptr<config_editor::CursesTerminal> terminal =
        config_editor::CursesTerminal::Open(&problem);
    if (terminal == nullptr) {
      std::cerr << problem << "\n";
      return 1;
    }
    // The terminal is given back before any message (its destructor runs
    // on every way out of this block), so that the message stays readable
    // below the shell's prompt.
    console::Screen screen;
    console::Console console(screen, terminal.get());
    try {
      exitCode = config_editor::RunConfigEditor(platform::DefaultEnv(), console, *terminal,
                                                *terminal, fileName);
    } catch (const platform::RunEnd& end) {
      exitCode = end.exitCode;
      message = end.message;
      if (!message.empty() && !end.file.empty()) {
        message += ": " + end.file +
                   platform::WhereAndWhy(platform::DefaultEnv(), end.file,
                                         static_cast<platform::DosError>(end.exitCode));
      }
    }
  } catch (const std::bad_alloc&) {
    exitCode = 1;
    message = "quorvane-config: out of memory";
  } catch (const std::exception& failure) {
    exitCode = 1;
    message = std::string("quorvane-config: unexpected failure: ") + failure.what();
  } catch (...) {
    exitCode = 1;
    message = "quorvane-config: unexpected failure";
  }
  if (!message.empty()) std::cerr << message << "\n";
  return exitCode;
}
