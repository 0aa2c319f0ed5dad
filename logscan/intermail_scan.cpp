// The InterMail log: a request is a run of "requested" lines, followed by
// the "Sent" lines of the files that went out for it and the "Eff" lines
// between them.
#include <string_view>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "logscan/log_scan.h"
#include "logscan/scan_frame.h"
#include "logscan/scan_loop.h"

namespace qv::logscan {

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

constexpr SentFields kSentFields{ImSentName, SentListEntry};

// The "Eff" lines between the "Sent" lines keep the run going.
bool GoesOnSentOrEff(std::string_view line) {
  return Contains(line, "Sent") || Contains(line, "Eff");
}

// The operator line stays empty unless something else filled the shared
// operator: an InterMail log names no operator.
void WriteBlock(TextSink& report, const ScanState& state, RequestBlock& block) {
  block.AddLine({state.currentDate, "    ", state.currentTime});
  block.AddLine({state.sysopName});
  block.AddLine({"   "});
  block.AddLine({state.systemName});
  block.AddLine({"   "});
  WriteBlockTables(report, block, "   ");
}

// `line` is the first "requested" line. The line that ends the requested
// run (the empty text at the end of the log) is the first candidate for a
// sent file; the line that ends the "Sent"/"Eff" run is dropped.
void HandleRequest(LogLines& lines, std::string_view line, ScanState& state,
                   const ScanTargets& targets, RequestBlock& block, ScanSummary& summary) {
  block.Clear();
  ++summary.requests;
  state.currentTime = LogTimeText(line);
  block.AddRequested(ImRequestText(line));
  do {
    line = lines.ReadLine();
    if (Contains(line, "requested")) block.AddRequested(ImRequestText(line));
  } while (Contains(line, "requested"));
  TakeSentRun(lines, line, kSentFields, GoesOnSentOrEff, block, targets, summary);
  if (targets.report != nullptr) WriteBlock(*targets.report, state, block);
}

}  // namespace

ScanSummary RunInterMailLoop(LogLines& lines, ScanState& state,
                             const ScanTargets& targets) {
  ScanSummary summary;
  RequestBlock block;
  lines.Watch(kMarkers, '+');
  std::string_view line;
  uint32_t found = 0;
  while (NextWatchedLine(lines, *targets.dots, &line, &found)) {
    if (found & kDateLine) state.currentDate = ImDateText(line);
    if (IsSystemLine(line, found & kNotSystemLine)) state.systemName = ImSystemText(line);
    if (found & kRequestLine) HandleRequest(lines, line, state, targets, block, summary);
    targets.dots->Step();
  }
  return summary;
}

// A first run without a resume stamp reports the whole log.
ScanSummary ScanInterMailLog(config::RunState& run, console::Console& console,
                             const BeforeStampMoves& beforeStampMoves) {
  return RunScanFrame(run, console, ScanFormat{ImDateText, true, RunInterMailLoop}, beforeStampMoves);
}

}  // namespace qv::logscan
