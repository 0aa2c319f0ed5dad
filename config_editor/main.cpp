// quorvane-config: the full-screen editor of the configuration file, and
// the commands that show, set, check and import it without a terminal.
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config_editor/config_commands.h"
#include "config_editor/config_editor.h"
#include "config_editor/curses_terminal.h"
#include "config_editor/editor_options.h"
#include "console/console.h"
#include "console/screen.h"
#include "platform/env.h"
#include "platform/run_end.h"
#include "quorvane_version.h"

namespace {

using namespace qv;

int Printed(const std::string& text) {
  std::cout << text;
  // Output is buffered, so a failed write may show only here: the flush forces it out, and a
  // stream in a failed state gives exit code 1 instead of 0.
  return std::cout.flush() ? 0 : 1;
}

// The form on the terminal. The terminal is given back before any message
// (its destructor runs on every way out), so that the message stays
// readable below the shell's prompt.
int RunForm(const std::string& fileName, std::string* message) {
  std::string problem;
  std::unique_ptr<config_editor::CursesTerminal> terminal =
      config_editor::CursesTerminal::Open(&problem);
  // Without a terminal no form is started; the reason reaches main through the message and the
  // exit code is 1.
  if (terminal == nullptr) {
    *message = problem;
    return 1;
  }
  // The console holds a pointer to the terminal, so the terminal is declared first: locals are
  // destroyed in reverse order, and it outlives both the console and the screen.
  console::Screen screen;
  console::Console console(screen, terminal.get());
  try {
    return config_editor::RunConfigEditor(platform::DefaultEnv(), console, *terminal, *terminal,
                                          fileName);
  } catch (const platform::RunEnd& end) {
    *message = end.message;
    // The file name and the reason are added only to a message that has text. An end with an empty
    // message stays empty, and main then prints nothing. The exit code serves twice: as the DOS
    // error the reason is looked up by, and as the result of the program.
    if (!message->empty() && !end.file.empty()) {
      *message += ": " + end.file +
                  platform::WhereAndWhy(platform::DefaultEnv(), end.file,
                                        static_cast<platform::DosError>(end.exitCode));
    }
    return end.exitCode;
  }
}

int Dispatch(const std::vector<std::string>& args, std::string* message) {
  using config_editor::EditorCommand;
  std::string wrong;
  const std::optional<config_editor::EditorCommandLine> line =
      config_editor::ParseEditorCommandLine(args, &wrong);
  if (!line) {
    // A bad command line is reported here directly; the message stays empty, so main adds no
    // further line.
    std::cerr << "quorvane-config: " << wrong << "\n"
              << config_editor::EditorUsageLines() << "See quorvane-config --help.\n";
    return config_editor::kEditorUsageErrorCode;
  }
  switch (line->command) {
    case EditorCommand::kHelp:
      return Printed(config_editor::EditorHelpText());
    case EditorCommand::kVersion:
      return Printed(std::string("quorvane-config ") + QV_VERSION + "\n");
    case EditorCommand::kForm:
      return RunForm(line->configFile, message);
    default:
      return config_editor::RunConfigCommand(platform::DefaultEnv(), *line, std::cin, std::cout,
                                             std::cerr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  // Stays 1 when Dispatch throws, because the assignment below is then never reached.
  int exitCode = 1;
  try {
    exitCode = Dispatch(std::vector<std::string>(argv + 1, argv + argc), &message);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must come before the general one to be
    // chosen.
    message = "quorvane-config: out of memory";
  } catch (const std::exception& failure) {
    message = std::string("quorvane-config: unexpected failure: ") + failure.what();
  } catch (...) {
    message = "quorvane-config: unexpected failure";
  }
  if (!message.empty()) std::cerr << message << "\n";
  return exitCode;
}
