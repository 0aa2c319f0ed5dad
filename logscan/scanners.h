// The scanners, one per mailer log format. Each lives in a file of its
// own (frontdoor_scan.cpp, intermail_scan.cpp) with its markers, the
// fields it takes out of a line and its main loop; a scanner for another
// mailer is one more such file and its line here.
#pragma once

#include <string_view>

#include "logscan/log_lines.h"
#include "logscan/scan_loop.h"

namespace qv::logscan {

struct Scanner {
  DateExtractor dateText;  // the date a "----" line sets
  // Whether a first run (no resume stamp) reads the whole log; if not it
  // only records where the log ends.
  bool scanWithoutStamp;
  // From the line after the skipped ones to the end of the log.
  void (*mainLoop)(LogLines& lines, ScanState& state, ScanOutput& out);
};

extern const Scanner kFrontDoorScanner;
extern const Scanner kInterMailScanner;

// The fields each scanner takes out of its lines, by character positions
// and marker positions (1-based, markers found case-sensitively); a text
// for any input, possibly empty, a piece of the line. The scanner decides
// which lines each is applied to.
namespace frontdoor {
// The 13 characters before the first ","; with the comma before position
// 14 the characters before it; without a comma the empty text.
std::string_view DateText(std::string_view line);
// Characters Pos("+") + 11 to the end.
std::string_view SystemText(std::string_view line);
// In the line stripped of blanks at both ends: Pos("SysOp:") + 7 to the end.
std::string_view SysopText(std::string_view line);
// Pos("FREQ:") + 6 to the end.
std::string_view RequestText(std::string_view line);
// Between the last "\" and the first ";"; empty without a ";" or with the
// ";" before the last "\".
std::string_view SentName(std::string_view line);
// The sent list entry, ended before a ";" (and the blanks before it), so
// that the counter update looks for the bare path.
std::string_view SentListEntry(std::string_view line);
}  // namespace frontdoor

namespace intermail {
// Characters 13 to the end, trailing blanks removed.
std::string_view DateText(std::string_view line);
// Characters 13 to the end.
std::string_view SystemText(std::string_view line);
// Characters 12 to Pos("requested") - 2; empty when that is below 12.
std::string_view RequestText(std::string_view line);
// After the last "\" (the whole line without one), trailing blanks removed.
std::string_view SentName(std::string_view line);
}  // namespace intermail

}  // namespace qv::logscan
