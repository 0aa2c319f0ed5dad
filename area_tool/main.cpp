// quorvane-area: lists, shows and makes the message bases of every format
// quorvane posts to, from the shell.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "area_tool/area_commands.h"
#include "area_tool/area_options.h"
#include "platform/env.h"
#include "quorvane_version.h"

namespace {

using namespace qv;

// Output that cannot be written (a full disk, a closed pipe) is a failure
// of its own.
int Flushed(int code) {
  if (std::cout.flush()) return code;
  std::cerr << "quorvane-area: cannot write the output\n";
  return 2;
}

int Printed(const std::string& text) {
  std::cout << text;
  return Flushed(0);
}

int Dispatch(const std::vector<std::string>& args) {
  std::string wrong;
  const std::optional<area_tool::AreaCommandLine> line =
      area_tool::ParseAreaCommandLine(args, &wrong);
  if (!line) {
    std::cerr << "quorvane-area: " << wrong << "\n"
              << area_tool::AreaUsageLines() << "See quorvane-area --help.\n";
    return area_tool::kAreaUsageErrorCode;
  }
  switch (line->verb) {
    case area_tool::AreaVerb::kHelp:
      return Printed(area_tool::AreaHelpText());
    case area_tool::AreaVerb::kVersion:
      return Printed(std::string("quorvane-area ") + QV_VERSION + "\n");
    default: {
      return Flushed(
          area_tool::RunAreaCommand(platform::DefaultEnv(), *line, std::cout, std::cerr));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::cerr << "quorvane-area: out of memory\n";
  } catch (const std::exception& failure) {
    std::cerr << "quorvane-area: unexpected failure: " << failure.what() << "\n";
  } catch (...) {
    std::cerr << "quorvane-area: unexpected failure\n";
  }
  return 2;
}
