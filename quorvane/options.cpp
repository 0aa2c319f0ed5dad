#include "quorvane/options.h"

#include "quorvane_version.h"

namespace qv::quorvane {

Option OptionOf(const std::vector<std::string>& args) {
  if (args.empty()) return Option::kNone;
  if (args[0] == "--help" || args[0] == "-h") return Option::kHelp;
  if (args[0] == "--version" || args[0] == "-V") return Option::kVersion;
  return Option::kNone;
}

std::string VersionLine() { return std::string("quorvane ") + QV_VERSION; }

std::string UsageText() {
  return "Usage: quorvane [CONFIG-FILE]\n"
         "       quorvane --help | --version\n"
         "\n"
         "Reports the file requests the mailer served since the previous run:\n"
         "scans the mailer's log, raises the download counters in files.bbs and\n"
         "posts the report into the message area, as CONFIG-FILE says\n"
         "(default QUORVANE.CFG in the current directory; edit it with\n"
         "quorvane-config).\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status: 0 done (also when the configuration file is missing),\n"
         "1 configuration file vanished, 2 mailer log missing, 3 message area\n"
         "cannot be opened, 4 message not written, 75 another run held the work\n"
         "directory for 60 seconds; any other number is a file error, also\n"
         "printed as \"Runtime error N\".\n"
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
