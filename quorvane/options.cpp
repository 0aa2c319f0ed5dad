/*
 * Turns the argument words into a CommandLine and holds the texts for usage, help and version.
 * ParseCommandLine walks the words once and hands each option to TakeOption, which may consume the
 * next word as its value. The first failure writes the reason to *error and ends the parse without
 * a result. Checks that depend on more than one option are split: clashing commands are caught as
 * they appear, --json only after the last word.
 */
#include "quorvane/options.h"

#include "quorvane_version.h"

namespace qv::quorvane {

namespace {


// Sets the command; a second, different one does not go with it.
bool SetCommand(CommandLine& line, Command command, const std::string& word,
                std::string* error) {
  // kRun is the default and so also means that no command was given yet. "--status --status"
  // passes; "--status --dry-run" fails with "--dry-run does not go with --status".
  if (line.command != Command::kRun && line.command != command) {
    *error = word + " does not go with " +
             (line.command == Command::kStatus ? "--status" : "--dry-run");
    return false;
  }
  line.command = command;
  return true;
}

// Parses into a local first, so a bad date leaves line.since as it was.
bool SetSince(CommandLine& line, const std::string& date, std::string* error) {
  util::PackedStamp since = 0;
  if (!util::ParseStampText(date, &since)) {
    *error = "--since " + date + " is no date " + util::kStampTextForms;
    return false;
  }
  line.since = since;
  return true;
}

// One option at args[*i]; a value it takes moves *i on.
bool TakeOption(const std::vector<std::string>& args, size_t* i, CommandLine& line,
                std::string* error) {
  const std::string& word = args[*i];
  if (word == "--help" || word == "-h") {
    // Set directly and not through SetCommand, so that "--status --help" shows the help instead of
    // an error.
    line.command = Command::kHelp;
  } else if (word == "--version" || word == "-V") {
    line.command = Command::kVersion;
  } else if (word == "--status") {
    return SetCommand(line, Command::kStatus, word, error);
  } else if (word == "--dry-run") {
    return SetCommand(line, Command::kDryRun, word, error);
  } else if (word == "--json") {
    line.json = true;
  } else if (word == "--skip-empty") {
    line.skipEmpty = true;
  } else if (word == "--since") {
    // Steps to the value before the bounds check: an index equal to the size means the option was
    // the last word. The next word is taken whatever it looks like, so "--since --json" tries
    // "--json" as a date.
    if (++*i == args.size()) {
      *error = std::string("--since needs a date ") + util::kStampTextForms;
      return false;
    }
    return SetSince(line, args[*i], error);
  } else if (word.rfind("--since=", 0) == 0) {
    // rfind from position 0 matches only at the start of the word; 8 is the length of "--since=".
    return SetSince(line, word.substr(8), error);
  } else if (word == "--history") {
    // An empty name is refused because an empty history field means that no history is kept.
    if (++*i == args.size() || args[*i].empty()) {
      *error = "--history needs a file";
      return false;
    }
    line.history = args[*i];
  } else if (word.rfind("--history=", 0) == 0 && word.size() > 10) {
    // 10 is the length of "--history="; with nothing after it the word falls through to the
    // unknown option error.
    line.history = word.substr(10);
  } else {
    *error = "unknown option " + word;
    return false;
  }
  return true;
}

// A lone "-" is no option and counts as a configuration file name.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error) {
  CommandLine line;
  bool options = true;
  bool named = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // Only the first "--" is special. After "-- --status" the configuration file is named
    // "--status", and a second "--" is an ordinary word too.
    if (options && args[i] == "--") {
      options = false;
    } else if (options && IsOption(args[i])) {
      if (!TakeOption(args, &i, line, error)) return std::nullopt;
      // Leaves at once, so words after --help or --version are not examined and the --json check
      // below does not apply to them.
      if (line.command == Command::kHelp || line.command == Command::kVersion) return line;
    } else if (!named) {
      line.configFile = args[i];
      // A flag and not a test for an empty configFile: an empty first word still counts as the
      // name, and a later word does not take its place.
      named = true;
    }
  }
  // Checked after the loop because --json may stand before the command it belongs to, as in
  // "--json --status".
  if (line.json && line.command == Command::kRun) {
    *error = "--json goes with --status or --dry-run";
    return std::nullopt;
  }
  return line;
}

std::string VersionLine() { return std::string("quorvane ") + QV_VERSION; }

std::string UsageLines() {
  return "Usage: quorvane [--since DATE] [--skip-empty] [--history FILE] [CONFIG-FILE]\n"
         "       quorvane --dry-run [--json] [--since DATE] [--skip-empty] [CONFIG-FILE]\n"
         "       quorvane --status [--json] [CONFIG-FILE]\n"
         "       quorvane --help | --version\n";
}

// Starts with UsageLines so that the synopsis exists once. The rest is plain text that nothing
// derives from the code: a change in TakeOption, or of kUsageErrorCode (the 64 below), has to be
// made here by hand.
std::string HelpText() {
  return UsageLines() +
         "\n"
         "Reports the file requests the mailer served since the previous run:\n"
         "scans the mailer's log, raises the download counters in files.bbs and\n"
         "posts the report into the message area, as CONFIG-FILE says\n"
         "(default QUORVANE.CFG in the current directory; edit it with\n"
         "quorvane-config).\n"
         "\n"
         "  --since DATE   report from DATE (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\") instead\n"
         "                 of the resume stamp: for a first run over a log, or to\n"
         "                 recover a period; counters of requests already counted\n"
         "                 are raised again\n"
         "  --skip-empty   post nothing for a period without requests (the resume\n"
         "                 stamp still moves)\n"
         "  --history FILE record each period's requests in the history FILE (an\n"
         "                 SQLite database, made when missing; read it with\n"
         "                 quorvane-stats); a history that fails costs the run\n"
         "                 nothing, the next run records the period\n"
         "  --dry-run      scan as a run would and print the report it would post\n"
         "                 and the counters it would raise, changing no file\n"
         "  --status       print the configuration, what it resolves to, the resume\n"
         "                 stamp, the work left waiting and the last runs, changing\n"
         "                 nothing; exit 0 when no work of the configuration waits,\n"
         "                 1 when some does, 2 when the configuration cannot be read\n"
         "  --json         with --status or --dry-run: one JSON document instead\n"
         "  --             ends the options\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status of a run: 0 done (also when the configuration file is\n"
         "missing), 1 configuration file vanished, 2 mailer log missing, 3\n"
         "message area cannot be opened, 4 message not written, 64 a wrong\n"
         "command line, 75 another run held the work directory for 60 seconds;\n"
         "any other number is a file error, also printed as \"Runtime error N\".\n"
         "\n"
         "Environment: QUORVANE_DRIVES maps DOS drive letters of the paths in\n"
         "the configuration to directories, e.g. 'C=/srv/bbs/c;D=/mnt/d'.\n"
         "QUORVANE_HISTORY names the history file when --history does not.\n"
         "\n"
         "Files: the work files FFTMP.$$$, QVN.DAT and QVNLOG.$$$ go in the\n"
         "current directory, with QVNLOCK.$$$ and, while a period's work is\n"
         "not done, its journal QVNPnnnn.$$$; the resume stamp sits next to\n"
         "the configuration file (QUORVANE.CFG keeps it in QUORVANE.DAT).\n"
         "\n"
         "See quorvane(1).\n";
}

}  // namespace qv::quorvane
