#include "quorvane/options.h"

#include "quorvane_version.h"

namespace qv::quorvane {

Option OptionOf(const std::vector<std::string>& args) {
  if (args.empty()) return Option::kNone;
  if (args[0] == "--help" || args[0] == "-h") return Option::kHelp;
  if (args[0] == "--version" || args[0] == "-V") return Option::kVersion;
  return Option::kNone;
}

std::optional<RunArguments> ParseRunArguments(const std::vector<std::string>& args,
                                              std::string* error) {
  RunArguments parsed;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      ++i;
      break;
    }
    std::string date;
    if (word == "--since") {
      if (++i == args.size()) {
        *error = "--since needs a date (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")";
        return std::nullopt;
      }
      date = args[i];
    } else if (word.rfind("--since=", 0) == 0) {
      date = word.substr(8);
    } else {
      break;
    }
    util::PackedStamp since = 0;
    if (!util::ParseStampText(date, &since)) {
      *error = "--since " + date + " is no date (YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")";
      return std::nullopt;
    }
    parsed.since = since;
  }
  parsed.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string VersionLine() { return std::string("quorvane ") + QV_VERSION; }

std::string UsageText() {
  return "Usage: quorvane [--since DATE] [CONFIG-FILE]\n"
         "       quorvane --help | --version\n"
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
         "  --             ends the options\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status: 0 done (also when the configuration file is missing),\n"
         "1 configuration file vanished, 2 mailer log missing, 3 message area\n"
         "cannot be opened, 4 message not written, 64 a wrong command line, 75\n"
         "another run held the work directory for 60 seconds; any other number\n"
         "is a file error, also printed as \"Runtime error N\".\n"
         "\n"
         "Environment: QUORVANE_DRIVES maps DOS drive letters of the paths in\n"
         "the configuration to directories, e.g. 'C=/srv/bbs/c;D=/mnt/d'.\n"
         "\n"
         "Files: the work files FFTMP.$$$, QVN.DAT and QVNLOG.$$$ go in the\n"
         "current directory, with QVNLOCK.$$$ and, while a period's work is\n"
         "not done, its journal QVNPnnnn.$$$; the resume stamp sits next to\n"
         "the configuration file (QUORVANE.CFG keeps it in QUORVANE.DAT).\n"
         "\n"
         "See quorvane(1).\n";
}

}  // namespace qv::quorvane
