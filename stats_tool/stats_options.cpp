/*
 * Turns the words of the command line into a checked StatsCommandLine, works out the range of days
 * it means, and holds the usage and help texts. ParseStatsCommandLine sorts the words into options
 * and operands in one pass; TakeOption finds each option's rule and SetOption stores its value.
 * Whether an option suits the command is decided after that pass, because the command may stand
 * behind its options. The first problem found ends the parse with its text in *error. RangeOf is a
 * separate later step, as it needs today's date.
 */
#include "stats_tool/stats_options.h"

#include "report/mailers.h"
#include "util/dates.h"
#include "util/text.h"

namespace qv::stats_tool {

namespace {

using C = StatsCommand;

// One bit per command, so that a set of commands is a single number. The shift is defined only
// while the enum's values stay below the number of bits in an unsigned.
constexpr unsigned Bit(StatsCommand command) { return 1u << static_cast<unsigned>(command); }

// The sets grow from line to line: ranked tables take --limit, all five reports take an output
// form, and the bulletin joins them for the range options only.
constexpr unsigned kRanked = Bit(C::kTopFiles) | Bit(C::kTopSystems) | Bit(C::kUnmet);
constexpr unsigned kReports = kRanked | Bit(C::kDaily) | Bit(C::kWeekly);
constexpr unsigned kRanged = kReports | Bit(C::kBulletin);

struct CommandWord {
  const char* word;
  StatsCommand command;
  const char* operand;  // the one operand it needs; null for none
};

// Read in both directions: TakeOperands looks up the word, CommandName the command. Help and
// version are missing because they are given as options.
constexpr CommandWord kCommands[] = {
    {"import", C::kImport, "LOG"},
    {"top-files", C::kTopFiles, nullptr},
    {"top-systems", C::kTopSystems, nullptr},
    {"unmet", C::kUnmet, nullptr},
    {"daily", C::kDaily, nullptr},
    {"weekly", C::kWeekly, nullptr},
    {"bulletin", C::kBulletin, "SPEC"},
};

struct OptionRule {
  const char* name;
  bool takesValue;
  unsigned commands;  // the commands that take it
};

// ~0u has every bit set, so --history goes with each command. A new option needs a row here and
// its own branch in SetOption, whose last branches treat any name left over as --limit.
constexpr OptionRule kOptions[] = {
    {"--history", true, ~0u},
    {"--mailer", true, Bit(C::kImport)},
    {"--since", true, kRanged},
    {"--until", true, kRanged},
    {"--days", true, kRanged},
    {"--limit", true, kRanked},
    {"--json", false, kReports},
    {"--csv", false, kReports},
    {"--config", true, Bit(C::kBulletin)},
};

// A lone "-" is an operand, since an option needs at least one character behind the dash.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The name must match in full; a shortened option counts as unknown and gives null.
const OptionRule* RuleOf(const std::string& name) {
  for (const OptionRule& rule : kOptions) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// The day number of "YYYY-MM-DD".
bool ParseDay(const std::string& text, uint32_t* day) {
  util::PackedStamp stamp = 0;
  // The length is tested first, so "2024-1-5" with its 8 characters is refused without being
  // parsed. *day is written only on success.
  if (text.size() != 10 || !util::ParseStampText(text, &stamp)) return false;
  const util::DateTimeRecord date = util::UnpackStamp(stamp);
  *day = util::DayNumberFromDate(date.year, date.month, date.day);
  return true;
}

// Expects a name from kOptions; for --json and --csv the value is empty and unused. An option
// given twice simply overwrites, so its last value counts.
bool SetOption(const std::string& name, const std::string& value, StatsCommandLine& line,
               std::string* error) {
  // Sixteen bits are the reason why --days and --limit both end at 65535.
  uint16_t number = 0;
  uint32_t day = 0;
  if (name == "--json" || name == "--csv") {
    line.form = name == "--json" ? OutputForm::kJson : OutputForm::kCsv;
  } else if (name == "--history" || name == "--config") {
    // "--history=" arrives here with an empty value, because TakeOption accepts whatever follows
    // the equals sign.
    if (value.empty()) {
      *error = name + " needs a file name";
      return false;
    }
    (name == "--history" ? line.history : line.configFile) = value;
  } else if (name == "--mailer") {
    // Stored in capitals, so "frontdoor" is accepted as well and Import can look the mailer up
    // with the stored name.
    line.mailer = util::UpperCase(value);
    if (report::MailerNamed(line.mailer) == nullptr) {
      *error = "--mailer " + value + " is neither FRONTDOOR nor INTERMAIL";
      return false;
    }
  } else if (name == "--since" || name == "--until") {
    if (!ParseDay(value, &day)) {
      *error = name + " " + value + " is no date (YYYY-MM-DD)";
      return false;
    }
    (name == "--since" ? line.since : line.until) = day;
  } else if (name == "--days") {
    // Zero days would be an empty range and is refused here, whereas --limit below accepts 0 as
    // "all rows".
    if (!util::ParseDecimalWord(value, &number) || number == 0) {
      *error = "--days " + value + " is no number of days (1 to 65535)";
      return false;
    }
    line.days = number;
  } else if (!util::ParseDecimalWord(value, &number)) {  // --limit
    *error = "--limit " + value + " is no number of rows (0 for all, up to 65535)";
    return false;
  } else {
    line.limit = number;
  }
  return true;
}

// An option and, for one that takes a value, its value (the next word or
// after "="); *given collects the rules taken, for the command's check.
bool TakeOption(const std::string& arg, const std::vector<std::string>& args, size_t* i,
                StatsCommandLine& line, std::vector<const OptionRule*>* given,
                std::string* error) {
  // Only the first equals sign divides: "--history=a=b" gives the name "--history" and the value
  // "a=b". Without one, substr gets npos as its length and returns the whole word.
  const size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  const OptionRule* rule = RuleOf(name);
  if (rule == nullptr) {
    *error = "unknown option " + arg;
    return false;
  }
  std::string value;
  if (!rule->takesValue) {
    if (equals != std::string::npos) {
      *error = name + " takes no value";
      return false;
    }
  } else if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (*i + 1 < args.size()) {
    // Moves the caller's index on, so its loop does not meet the value again. The next word is
    // taken whatever it looks like: in "--history --json" the file name is "--json".
    value = args[++*i];
  } else {
    *error = name + " needs a value";
    return false;
  }
  given->push_back(rule);
  return SetOption(name, value, line, error);
}

bool TakeOperands(const std::vector<std::string>& words, StatsCommandLine& line,
                  std::string* error) {
  constexpr const char* kList = "import, top-files, top-systems, unmet, daily, weekly or bulletin";
  if (words.empty()) {
    *error = std::string("which command? ") + kList;
    return false;
  }
  const CommandWord* found = nullptr;
  for (const CommandWord& command : kCommands) {
    if (words[0] == command.word) found = &command;
  }
  if (found == nullptr) {
    *error = "unknown command " + words[0] + " (" + kList + ")";
    return false;
  }
  line.command = found->command;
  const size_t operands = found->operand != nullptr ? 1 : 0;
  // The command word itself counts as one: "import FD.LOG" has 1 + 1 words and passes, while
  // "daily x" has two where one is expected and is refused.
  if (words.size() != operands + 1) {
    *error = words[0] + (operands == 1
                             ? std::string(" needs ") + found->operand + " and nothing more"
                             : std::string(" takes no operand"));
    return false;
  }
  if (operands == 1) line.operand = words[1];
  return true;
}

// The empty string is for commands without a word in the table; the parser asks only after
// TakeOperands has found one.
const char* CommandName(StatsCommand command) {
  for (const CommandWord& word : kCommands) {
    if (word.command == command) return word.word;
  }
  return "";
}

// What the options say together.
bool CheckCombination(const StatsCommandLine& line, std::string* error) {
  // The dates are compared as day numbers, and equal ones pass as a range of a single day. --days
  // together with --until is allowed, since they set different ends.
  if (line.command == C::kImport && line.mailer.empty()) {
    *error = "import needs --mailer FRONTDOOR or INTERMAIL";
  } else if (line.since && line.days) {
    *error = "--since and --days both set where the range begins: give one";
  } else if (line.since && line.until && *line.since > *line.until) {
    *error = "--since is after --until";
  } else {
    return true;
  }
  return false;
}

}  // namespace

std::optional<StatsCommandLine> ParseStatsCommandLine(const std::vector<std::string>& args,
                                                      std::string* error) {
  StatsCommandLine line;
  std::vector<std::string> words;
  std::vector<const OptionRule*> given;
  int forms = 0;  // --json and --csv given
  // Cleared by "--", after which each word is an operand even if it begins with a dash, such as a
  // log file named "-old.log".
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (!options || !IsOption(arg)) {
      words.push_back(arg);
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      line.command = arg == "--help" || arg == "-h" ? C::kHelp : C::kVersion;
      // Returns at once, so later words are not looked at and no command is needed; a bad option
      // standing before it has already ended the parse.
      return line;
    } else {
      if (!TakeOption(arg, args, &i, line, &given, error)) return std::nullopt;
      // SetOption keeps just the last form, so this count is what remains to show that more than
      // one was asked for.
      if (arg == "--json" || arg == "--csv") ++forms;
    }
  }
  if (!TakeOperands(words, line, error)) return std::nullopt;
  for (const OptionRule* rule : given) {
    // The command is known only now, after TakeOperands, which is why the rules were collected
    // during the pass.
    if ((rule->commands & Bit(line.command)) == 0) {
      *error = std::string(rule->name) + " does not go with " + CommandName(line.command);
      return std::nullopt;
    }
  }
  if (forms > 1) {
    *error = "--json and --csv: one output form at a time";
    return std::nullopt;
  }
  if (!CheckCombination(line, error)) return std::nullopt;
  return line;
}

// Without any range option a report keeps both ends open. A bulletin always gets an end:
// kBulletinDays applies unless --days or --since is given, and with --since alone the range runs
// to today.
history::DayRange RangeOf(const StatsCommandLine& line, uint32_t today) {
  std::optional<uint32_t> days = line.days;
  if (line.command == C::kBulletin && !days && !line.since) days = kBulletinDays;
  history::DayRange range{line.since, line.until};
  if (days) {
    if (!range.last) range.last = today;
    // Both ends are included, hence the + 1: 7 days ending on day 100 begin on day 94. The
    // comparison keeps the unsigned subtraction from wrapping, so 7 days ending on day 5 begin at
    // 0.
    range.first = *range.last >= *days ? *range.last - *days + 1 : 0;
  } else if (line.command == C::kBulletin && !range.last) {
    range.last = today;
  }
  return range;
}

// Printed by Dispatch after a wrong command line and again at the head of the help, so a change in
// kCommands or kOptions has to be repeated here.
std::string StatsUsageLines() {
  return "Usage: quorvane-stats [--history FILE] import LOG --mailer FRONTDOOR|INTERMAIL\n"
         "       quorvane-stats [--history FILE] top-files|top-systems|unmet [RANGE]\n"
         "                      [--limit N] [--json | --csv]\n"
         "       quorvane-stats [--history FILE] daily|weekly [RANGE] [--json | --csv]\n"
         "       quorvane-stats [--history FILE] bulletin SPEC [RANGE] [--config FILE]\n"
         "       quorvane-stats --help | --version\n"
         "RANGE: --since DATE, --until DATE, --days N (DATE as YYYY-MM-DD)\n";
}

// The defaults and exit codes are written out as plain text, so they have to be changed by hand
// whenever kBulletinDays, the defaults of StatsCommandLine or the codes change.
std::string StatsHelpText() {
  return StatsUsageLines() +
         "\n"
         "Reads the history of file requests that quorvane records (an SQLite file\n"
         "named by --history or by QUORVANE_HISTORY) and brings a board's past in.\n"
         "\n"
         "  import       records the requests of a whole mailer log, passing over\n"
         "               calls recorded already (same time, same system); no\n"
         "               stamp is read or moved\n"
         "  top-files    the files sent most, and to how many systems\n"
         "  top-systems  the systems that requested most: calls, names, files\n"
         "  unmet        names requested with nothing sent for them: how often,\n"
         "               by how many systems\n"
         "  daily        requests and files sent per day, with a bar each\n"
         "  weekly       the same per week (from its Monday)\n"
         "  bulletin     posts a \"Top requests\" message into the area SPEC\n"
         "               (FC:\\MSG\\BULLETIN, JC:\\MSG\\JAM\\NEWS, ...) from the\n"
         "               configuration's sysop and board\n"
         "\n"
         "  --since DATE    from DATE on (the day included)\n"
         "  --until DATE    up to DATE (the day included)\n"
         "  --days N        the N days that end with --until, or with today;\n"
         "                  a bulletin covers the last 30 days by default\n"
         "  --limit N       at most N rows (default 20; 0 for all)\n"
         "  --json          one JSON document\n"
         "  --csv           a header row, then a row each\n"
         "  --mailer NAME   import: the log's mailer, FRONTDOOR or INTERMAIL\n"
         "  --config FILE   bulletin: the configuration (default QUORVANE.CFG)\n"
         "\n"
         "Exit status: 0 done; 2 the history, the log or the configuration cannot\n"
         "be read or written; 3 the bulletin's area cannot be opened; 4 the\n"
         "bulletin was not stored; 64 a usage error.\n";
}

}  // namespace qv::stats_tool
