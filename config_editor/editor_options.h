// The command line of quorvane-config: the form, or one of the commands
// that show, set, check or import the configuration without a terminal.
// Options may stand anywhere before "--"; any other word that starts with
// "-" is a usage error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv::config_editor {

enum class EditorCommand { kForm, kShow, kSet, kCheck, kImport, kHelp, kVersion };

struct EditorCommandLine {
  EditorCommand command = EditorCommand::kForm;
  bool json = false;
  std::string configFile = {};                // as given; empty: asked, or the default
  std::vector<std::string> assignments = {};  // of --set: "key=value"
  std::string textFile = {};                  // of --import: "-" for standard input
};

// Nothing, with *error, for a word that is no option, a command without
// what it needs (--set: at least one key=value and the file; --import: the
// text and the file), two commands, or --json where it has no meaning.
std::optional<EditorCommandLine> ParseEditorCommandLine(const std::vector<std::string>& args,
                                                        std::string* error);

inline constexpr int kEditorUsageErrorCode = 64;

std::string EditorUsageLines();
std::string EditorHelpText();

}  // namespace qv::config_editor
