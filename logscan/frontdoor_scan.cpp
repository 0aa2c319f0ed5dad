// The FrontDoor log: a request is a run of "FREQ:" lines, followed by the
// "Sent" lines of the files that went out for it.
#include <algorithm>
#include <string_view>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "logscan/scanners.h"
#include "util/text.h"

namespace qv::logscan {

namespace frontdoor {

std::string_view DateText(std::string_view line) {
  const int comma = PosOf(",", line);
  if (comma == 0) return {};
  return CharsFromTo(line, std::max(comma - 13, 1), comma - 1);
}

// The main loop asks only of lines that begin with the "+", so that case
// needs no search.
std::string_view SystemText(std::string_view line) {
  const int plus = !line.empty() && line[0] == '+' ? 1 : PosOf("+", line);
  return CharsToEnd(line, plus + 11);
}

// Taken from the line itself rather than from a stripped copy: the marker
// holds no blank, so where it stands in the stripped line follows from
// where it stands in the line.
std::string_view SysopText(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t end = line.find_last_not_of(' ') + 1;
  const size_t marker = line.find("SysOp:");
  // Position Pos + 7 of the stripped line; without the marker, position 7.
  const size_t from = marker == std::string_view::npos ? first + 6 : marker + 7;
  if (from >= end) return {};
  return line.substr(from, end - from);
}

std::string_view RequestText(std::string_view line) {
  return CharsToEnd(line, PosOf("FREQ:", line) + 6);
}

std::string_view SentName(std::string_view line) {
  return CharsFromTo(line, LastPosOf('\\', line) + 1, PosOf(";", line) - 1);
}

std::string_view SentListEntry(std::string_view line) {
  const std::string_view entry = logscan::SentListEntry(line);
  const size_t semicolon = entry.find(';');
  if (semicolon == std::string_view::npos) return entry;
  return util::TrimmedRight(entry.substr(0, semicolon));
}

}  // namespace frontdoor

namespace {

// The markers of the main loop; after them those of the "+" lines that
// tell of the mailer's own doings rather than name the calling system. A
// line with none of the watched places (their anchor pairs and the "+"
// that begins a system line) changes nothing but the dots.
const MarkerSet kMarkers = {
    {"----", 0},  {"SysOp:", 3},  {"FREQ:", 3},  {"Calling:", 5},
    {"Event", 0}, {"Rescan", 2},  {"transfer completed", 5},
    {"Phone", 1}, {"conference mail", 3}, {"Incoming call", 6}};
constexpr uint32_t kDateLine = 1 << 0;
constexpr uint32_t kSysopLine = 1 << 1;
constexpr uint32_t kRequestLine = 1 << 2;
constexpr uint32_t kNotSystemLine = ~uint32_t{0} << 3;

constexpr SentFields kSentFields{frontdoor::SentName, frontdoor::SentListEntry};

// A "Sent" line that fails the filter keeps the run going.
bool GoesOnSent(std::string_view line) { return Contains(line, "Sent"); }

// `line` is the first "FREQ:" line. The lines of the request are not
// looked at by the main loop: the line that ends the "FREQ:" run is the
// first candidate for a sent file, and the line that ends the "Sent" run
// is dropped, whatever it holds.
void HandleRequest(LogLines& lines, std::string_view line, ScanState& state,
                   RequestRecord& request) {
  StartRequest(line, frontdoor::RequestText(line), state, request);
  while (!lines.AtEnd()) {
    line = lines.ReadLine();
    if (!Contains(line, "FREQ:")) break;
    request.requested.emplace_back(frontdoor::RequestText(line));
  }
  TakeSentRun(lines, line, kSentFields, GoesOnSent, request);
}

void RunFrontDoorLoop(LogLines& lines, ScanState& state, ScanOutput& out) {
  RequestRecord request;
  lines.Watch(kMarkers, '+');
  std::string_view line;
  uint32_t found = 0;
  while (NextWatchedLine(lines, out.lines, &line, &found)) {
    if (found & kDateLine) state.currentDate = frontdoor::DateText(line);
    if (IsSystemLine(line, found & kNotSystemLine)) state.systemName = frontdoor::SystemText(line);
    if (found & kSysopLine) state.sysopName = frontdoor::SysopText(line);
    if (found & kRequestLine) {
      HandleRequest(lines, line, state, request);
      HandOn(request, out);
    }
    out.lines.Step();
  }
}

}  // namespace

// A first run without a resume stamp only records where the log ends.
const Scanner kFrontDoorScanner{frontdoor::DateText, false, RunFrontDoorLoop};

}  // namespace qv::logscan
