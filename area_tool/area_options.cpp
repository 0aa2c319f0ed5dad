/*
 * Turns the shell's words into one AreaCommandLine, or into an error text when they do not fit
 * together. A single pass applies each option to the line at once, remembers its name and keeps
 * the other words as operands. Only then do the operands settle the verb, the specification and
 * the message number, and the remembered names are held against that verb, since an option may
 * stand before it. TakeOption and TakeOperands fill *error before they return false, and the
 * half-filled line is then dropped.
 */
#include "area_tool/area_options.h"

#include "util/text.h"

namespace qv::area_tool {

namespace {

struct VerbWord {
  const char* word;
  AreaVerb verb;
};

// Read both ways: word to verb for the operands, verb to word for the option check and its
// message. Help and version are absent because they come only as options.
constexpr VerbWord kVerbs[] = {
    {"list", AreaVerb::kList},
    {"show", AreaVerb::kShow},
    {"check", AreaVerb::kCheck},
    {"repair", AreaVerb::kRepair},
    {"create", AreaVerb::kCreate},
};

// A lone "-" and an empty word count as operands.
bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Which verb takes the option; "" for an option no verb takes.
const char* VerbOfOption(const std::string& name) {
  // The verbs stand in one string that the caller searches for the verb's name, so no verb's name
  // may be part of another's.
  if (name == "--last" || name == "--since") return "list";
  if (name == "--no-kludges" || name == "--raw") return "show";
  if (name == "--json") return "list show check";
  if (name == "--dry-run") return "repair";
  return "";
}

// Only the plain decimal form passes, because the number is written back and compared: "12" comes
// back as "12", while "007" can at best come back as "7" and is refused. *value is overwritten
// even on failure, so callers must not use it then.
bool ParsePositive(const std::string& text, int32_t* value) {
  *value = util::TextToInt(text);
  return *value > 0 && util::IntToText(*value) == text;
}

// An option and, for --last and --since, its value (the next word or
// after "=").
bool TakeOption(const std::string& arg, const std::vector<std::string>& args, size_t* i,
                AreaCommandLine& line, std::string* error) {
  const size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  const bool takesValue = name == "--last" || name == "--since";
  std::string value;
  if (takesValue) {
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (*i + 1 < args.size()) {
      // Moves the caller's loop index past the value, which would otherwise be read again as an
      // operand. The next word is taken whatever it looks like: "--last --json" tries "--json" as
      // the number and fails.
      value = args[++*i];
    } else {
      *error = name + " needs a value";
      return false;
    }
  } else if (equals != std::string::npos) {
    *error = name + " takes no value";
    return false;
  }
  if (name == "--json") {
    line.json = true;
  } else if (name == "--no-kludges") {
    line.noKludges = true;
  } else if (name == "--raw") {
    line.raw = true;
  } else if (name == "--dry-run") {
    line.dryRun = true;
  } else if (name == "--last") {
    if (!ParsePositive(value, &line.last)) {
      *error = "--last " + value + " is no number of messages";
      return false;
    }
  } else if (name == "--since") {
    util::PackedStamp since = 0;
    if (!util::ParseStampText(value, &since)) {
      *error = "--since " + value + " is no date " + util::kStampTextForms;
      return false;
    }
    line.since = since;
  } else {
    *error = "unknown option " + arg;
    return false;
  }
  return true;
}

bool TakeOperands(const std::vector<std::string>& words, AreaCommandLine& line,
                  std::string* error) {
  if (words.empty()) {
    *error = "which verb? list, show, check, repair or create";
    return false;
  }
  const VerbWord* found = nullptr;
  for (const VerbWord& verb : kVerbs) {
    if (words[0] == verb.word) found = &verb;
  }
  if (found == nullptr) {
    *error = "unknown verb " + words[0] + " (list, show, check, repair or create)";
    return false;
  }
  line.verb = found->verb;
  // The count includes the verb itself: show may have a third word, the others stop at SPEC.
  const size_t most = line.verb == AreaVerb::kShow ? 3 : 2;
  if (words.size() < 2 || words.size() > most) {
    *error = words[0] + (most == 3 ? " needs SPEC and at most a message number or last"
                                   : " needs SPEC and nothing more");
    return false;
  }
  line.spec = words[1];
  // The word last leaves number at 0, the same as no third word. A typed "0" is refused by
  // ParsePositive, so 0 keeps that one meaning.
  if (words.size() == 3 && words[2] != "last" && !ParsePositive(words[2], &line.number)) {
    *error = "show: " + words[2] + " is no message number (or last)";
    return false;
  }
  return true;
}

// Gives "" for help and version. Any string contains "", but the option check never meets those
// verbs, as the parse returns first.
const char* VerbName(AreaVerb verb) {
  for (const VerbWord& word : kVerbs) {
    if (word.verb == verb) return word.word;
  }
  return "";
}

}  // namespace

std::optional<AreaCommandLine> ParseAreaCommandLine(const std::vector<std::string>& args,
                                                    std::string* error) {
  AreaCommandLine line;
  std::vector<std::string> words;
  std::vector<std::string> given;  // the options, for the verb's check
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (!options || !IsOption(arg)) {
      words.push_back(arg);
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      line.verb = arg == "--help" || arg == "-h" ? AreaVerb::kHelp : AreaVerb::kVersion;
      // Operands and pairings go unchecked here, so "list --help" needs no SPEC. A wrong option
      // further left has already failed the parse.
      return line;
    } else {
      if (!TakeOption(arg, args, &i, line, error)) return std::nullopt;
      // arg still refers to the option itself, even when TakeOption moved i on to its value. What
      // follows "=" is cut off so that VerbOfOption can match the name.
      given.push_back(arg.substr(0, arg.find('=')));
    }
  }
  if (!TakeOperands(words, line, error)) return std::nullopt;
  for (const std::string& option : given) {
    // For "--last 5 show SPEC" this looks for "show" in "list", finds nothing and refuses the
    // option.
    if (std::string(VerbOfOption(option)).find(VerbName(line.verb)) == std::string::npos) {
      *error = option + " does not go with " + VerbName(line.verb);
      return std::nullopt;
    }
  }
  // The loop above has already tied raw to show, so only show's other options are left to rule
  // out.
  if (line.raw && (line.json || line.noKludges)) {
    *error = "--raw shows the stored bytes alone: not with --json or --no-kludges";
    return std::nullopt;
  }
  return line;
}

// Printed after a usage error and at the head of the help, so a change to the verbs or their
// options has to be made here too.
std::string AreaUsageLines() {
  return "Usage: quorvane-area list [--json] [--last N] [--since DATE] SPEC\n"
         "       quorvane-area show [--json] [--no-kludges | --raw] SPEC [N | last]\n"
         "       quorvane-area check [--json] SPEC\n"
         "       quorvane-area repair [--dry-run] SPEC\n"
         "       quorvane-area create SPEC\n"
         "       quorvane-area --help | --version\n";
}

std::string AreaHelpText() {
  return AreaUsageLines() +
         "\n"
         "Reads and makes the message bases quorvane posts to, of any of its five\n"
         "formats. SPEC is an area specification as the configuration holds it:\n"
         "FC:\\MSG\\REPORTS, H001C:\\MSG\\HUDSON, SC:\\MSG\\SQUISH\\REPORTS,\n"
         "JC:\\MSG\\JAM\\REPORTS, E0001C:\\MSG\\EZYCOM (quote it for the shell).\n"
         "DOS paths go through QUORVANE_DRIVES as for quorvane.\n"
         "\n"
         "  list      one line per message, oldest first: number, date and time,\n"
         "            from, to, subject, attributes, text size\n"
         "  show      one message's header and text (the last without N);\n"
         "            control lines as ^A...\n"
         "  check     the format's consistency walk, reading only: one line per\n"
         "            problem (message, file, what is wrong) and a summary\n"
         "  repair    what the writers do on open, done on request and told: a\n"
         "            half post rolled back, cut records trimmed, counts\n"
         "            recounted, an index rebuilt from whole headers; under the\n"
         "            format's write lock, never dropping a message check reads\n"
         "            whole. Where it cannot be sure it changes nothing; what it\n"
         "            leaves unmended is said after it\n"
         "  create    an empty base (JAM, Squish, Hudson, Ezycom); an existing\n"
         "            base is left alone\n"
         "\n"
         "  --last N        list only the last N messages\n"
         "  --since DATE    list only messages dated at or after DATE\n"
         "                  (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")\n"
         "  --no-kludges    show the text without its control lines\n"
         "  --raw           show the text's bytes as stored, nothing else\n"
         "  --dry-run       repair says what it would do and changes nothing\n"
         "  --json          list, show and check print one JSON document\n"
         "\n"
         "Exit status: 0 done (check: the base is clean); 1 nothing to show,\n"
         "problems found by check, a repair that cannot be sure or that leaves\n"
         "problems unmended, or the base\n"
         "already there for create; 2 the base cannot be read, mended or made;\n"
         "64 a usage error.\n";
}

}  // namespace qv::area_tool
