// The InterMail log: a request is a run of "requested" lines, followed by
// the "Sent" lines of the files that went out for it and the "Eff" lines
// between them. The log names no operator.
#include <string_view>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "logscan/scanners.h"
#include "util/text.h"

namespace qv::logscan {

namespace intermail {

std::string_view DateText(std::string_view line) {
  return util::TrimmedRight(CharsToEnd(line, 13));
}

std::string_view SystemText(std::string_view line) { return CharsToEnd(line, 13); }

std::string_view RequestText(std::string_view line) {
  const int last = PosOf("requested", line) - 2;
  if (last < 12) return {};
  return CharsFromTo(line, 12, last);
}

std::string_view SentName(std::string_view line) {
  return util::TrimmedRight(CharsToEnd(line, LastPosOf('\\', line) + 1));
}

}  // namespace intermail

namespace {

// The markers of the main loop; after them those of the "+" lines that
// tell of the mailer's own doings rather than name the calling system. A
// line with none of the watched places (their anchor pairs and the "+"
// that begins a system line) changes nothing but the dots.
const MarkerSet kMarkers = {
    {"---", 0},     {"requested", 2},  {"Calling", 5},  {"Event", 0},
    {"Rescan", 2},  {"transfer completed", 5}, {"Phone", 1}, {"conference mail", 3},
    {"Incoming", 6}, {"Password", 4}};
constexpr uint32_t kDateLine = 1 << 0;
constexpr uint32_t kRequestLine = 1 << 1;
constexpr uint32_t kNotSystemLine = ~uint32_t{0} << 2;

constexpr SentFields kSentFields{intermail::SentName, SentListEntry};

// The "Eff" lines between the "Sent" lines keep the run going.
bool GoesOnSentOrEff(std::string_view line) {
  return Contains(line, "Sent") || Contains(line, "Eff");
}

// `line` is the first "requested" line. The line that ends the requested
// run (the empty text at the end of the log) is the first candidate for a
// sent file; the line that ends the "Sent"/"Eff" run is dropped. The
// operator is the scan's, which nothing in the log sets.
void HandleRequest(LogLines& lines, std::string_view line, ScanState& state,
                   RequestRecord& request) {
  StartRequest(line, intermail::RequestText(line), state, request);
  do {
    line = lines.ReadLine();
    if (Contains(line, "requested")) request.requested.emplace_back(intermail::RequestText(line));
  } while (Contains(line, "requested"));
  TakeSentRun(lines, line, kSentFields, GoesOnSentOrEff, request);
}

void RunInterMailLoop(LogLines& lines, ScanState& state, ScanOutput& out) {
  RequestRecord request;
  lines.Watch(kMarkers, '+');
  std::string_view line;
  uint32_t found = 0;
  while (NextWatchedLine(lines, out.lines, &line, &found)) {
    if (found & kDateLine) state.currentDate = intermail::DateText(line);
    if (IsSystemLine(line, found & kNotSystemLine)) state.systemName = intermail::SystemText(line);
    if (found & kRequestLine) {
      HandleRequest(lines, line, state, request);
      HandOn(request, out);
    }
    out.lines.Step();
  }
}

}  // namespace

// A first run without a resume stamp reports the whole log.
const Scanner kInterMailScanner{intermail::DateText, true, RunInterMailLoop};

}  // namespace qv::logscan
