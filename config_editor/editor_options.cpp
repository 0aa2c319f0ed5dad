/*
 * Turns the program's arguments into one EditorCommandLine and supplies the usage and help texts.
 * The parser goes through the words once, left to right, setting the command and the JSON flag and
 * collecting the operands. Only when the whole line has been read are the operands dealt out,
 * since their meaning depends on the command, which may stand after them. The first problem met
 * ends the parse with a message in *error and no result.
 */
#include "config_editor/editor_options.h"

namespace qv::config_editor {

namespace {

struct CommandWord {
  const char* word;
  EditorCommand command;
};

// Long and short spellings share a command. Each word stands here once, so the search in
// ParseEditorCommandLine, which runs to the end of the table, finds at most one entry.
constexpr CommandWord kCommands[] = {
    {"--show", EditorCommand::kShow},     {"--set", EditorCommand::kSet},
    {"--check", EditorCommand::kCheck},   {"--import", EditorCommand::kImport},
    {"--help", EditorCommand::kHelp},     {"-h", EditorCommand::kHelp},
    {"--version", EditorCommand::kVersion}, {"-V", EditorCommand::kVersion},
};

// A lone "-" is an operand, the name --import takes for standard input, and so is an empty word.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The words that are no options, into the command's parts.
bool TakeOperands(const std::vector<std::string>& words, EditorCommandLine& line,
                  std::string* error) {
  switch (line.command) {
    case EditorCommand::kSet:
      if (words.size() < 2) {
        *error = "--set needs key=value and the configuration file";
        return false;
      }
      // The last word is the file and all before it are assignments: "--set bbs=Home area=NONE
      // Q.CFG" gives two assignments and the file Q.CFG. The size check above keeps end() - 1
      // valid.
      line.assignments.assign(words.begin(), words.end() - 1);
      line.configFile = words.back();
      for (const std::string& assignment : line.assignments) {
        // Only the presence of "=" is checked: "bbs=" passes with an empty value, and whether the
        // key exists is not looked at.
        if (assignment.find('=') == std::string::npos) {
          *error = "--set takes key=value, not " + assignment;
          return false;
        }
      }
      return true;
    case EditorCommand::kImport:
      if (words.size() != 2) {
        *error = "--import needs the text file (- for standard input) and the configuration file";
        return false;
      }
      line.textFile = words[0];
      line.configFile = words[1];
      return true;
    // The form, --show and --check can do without a file name; configFile then stays empty.
    default:
      // Further words are ignored, as they always were.
      if (!words.empty()) line.configFile = words[0];
      return true;
  }
}

}  // namespace

std::optional<EditorCommandLine> ParseEditorCommandLine(const std::vector<std::string>& args,
                                                        std::string* error) {
  EditorCommandLine line;
  std::vector<std::string> words;
  // Cleared by "--": from then on each word is an operand, even "-x.cfg" or a second "--".
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (!options || !IsOption(arg)) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--json") {
      line.json = true;
      continue;
    }
    const CommandWord* found = nullptr;
    for (const CommandWord& command : kCommands) {
      if (arg == command.word) found = &command;
    }
    if (found == nullptr) {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
    // Help and version win over a command already given and return before the operand checks, so
    // "--set --help" is accepted. A bad option further left has been refused by then.
    if (found->command == EditorCommand::kHelp || found->command == EditorCommand::kVersion) {
      line.command = found->command;
      return line;
    }
    // kForm doubles as "no command yet", so a second command is refused, the same one repeated
    // included.
    if (line.command != EditorCommand::kForm) {
      *error = arg + " does not go with another command";
      return std::nullopt;
    }
    line.command = found->command;
  }
  // Checked after the loop because --json may come before its command.
  if (line.json && line.command != EditorCommand::kShow && line.command != EditorCommand::kCheck) {
    *error = "--json goes with --show or --check";
    return std::nullopt;
  }
  if (!TakeOperands(words, line, error)) return std::nullopt;
  return line;
}

std::string EditorUsageLines() {
  return "Usage: quorvane-config [CONFIG-FILE]\n"
         "       quorvane-config --show [--json] [CONFIG-FILE]\n"
         "       quorvane-config --check [--json] [CONFIG-FILE]\n"
         "       quorvane-config --set KEY=VALUE... CONFIG-FILE\n"
         "       quorvane-config --import TEXT-FILE CONFIG-FILE\n"
         "       quorvane-config --help | --version\n";
}

std::string EditorHelpText() {
  return EditorUsageLines() +
         "\n"
         "Without a command, edits the configuration file of quorvane in a\n"
         "full-screen form (a terminal of at least 80 x 25). Without CONFIG-FILE\n"
         "it asks for the file name (Enter takes Quorvane.Cfg) before loading and\n"
         "again before saving; with it, that file is loaded and saved without\n"
         "asking, unless the save fails. F10 ends the form and saves, Esc\n"
         "does too with the field being edited as it was, Alt-X leaves without\n"
         "saving.\n"
         "\n"
         "The commands work without a terminal (CONFIG-FILE defaults to\n"
         "QUORVANE.CFG):\n"
         "  --show         print the nine settings as key = value lines (UTF-8)\n"
         "  --check        say what a run would trip over: each finding an error or\n"
         "                 a warning; also the places the settings name on this\n"
         "                 machine, through QUORVANE_DRIVES\n"
         "  --set          change the named settings, leaving the others; creates\n"
         "                 the file when it is not there\n"
         "  --import       make the configuration from a text as --show prints it\n"
         "                 (# comments, keys in any order; - reads standard input)\n"
         "  --json         with --show or --check: one JSON document instead\n"
         "  --             ends the options\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Keys: sysop, bbs, address, mailer-log, mailer, program-log,\n"
         "update-files-bbs, send-report (yes or no), area.\n"
         "\n"
         "Exit status of the commands: 0 done (--check: no error found), 1 a\n"
         "value refused or (--check) an error found, 2 the configuration file\n"
         "is missing, is no configuration or cannot be written, 64 a wrong\n"
         "command line.\n"
         "\n"
         "Environment: QUORVANE_DRIVES maps DOS drive letters to directories;\n"
         "NO_COLOR shows the form without colours.\n"
         "\n"
         "See quorvane-config(1).\n";
}

}  // namespace qv::config_editor
