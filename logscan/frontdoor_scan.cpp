// The FrontDoor log: a request is a run of "FREQ:" lines, followed by the
// "Sent" lines of the files that went out for it.
#include <string_view>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "logscan/log_scan.h"
#include "logscan/scan_frame.h"
#include "logscan/scan_loop.h"
#include "util/text.h"

namespace qv::logscan {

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

// The sent list entry ends before a ";" (and the blanks before it), so that
// the counter update looks for the bare path, not the transfer figures.
std::string_view FdSentListEntry(std::string_view line) {
  const std::string_view entry = SentListEntry(line);
  const size_t semicolon = entry.find(';');
  if (semicolon == std::string_view::npos) return entry;
  return util::TrimmedRight(entry.substr(0, semicolon));
}

constexpr SentFields kSentFields{FdSentName, FdSentListEntry};

// A "Sent" line that fails the filter keeps the run going.
bool GoesOnSent(std::string_view line) { return Contains(line, "Sent"); }

void WriteBlock(TextSink& report, const ScanState& state, RequestBlock& block) {
  block.AddLine({state.currentDate, "    ", state.currentTime});
  block.AddLine({state.sysopName, "   ", state.systemName});
  block.AddLine({"   "});
  WriteBlockTables(report, block, " ");
}

// `line` is the first "FREQ:" line. The lines of the block are not looked
// at by the main loop: the line that ends the "FREQ:" run is the first
// candidate for a sent file, and the line that ends the "Sent" run is
// dropped, whatever it holds.
void HandleRequest(LogLines& lines, std::string_view line, ScanState& state,
                   const ScanTargets& targets, RequestBlock& block, ScanSummary& summary) {
  block.Clear();
  ++summary.requests;
  state.currentTime = LogTimeText(line);
  block.AddRequested(FdRequestText(line));
  while (!lines.AtEnd()) {
    line = lines.ReadLine();
    if (!Contains(line, "FREQ:")) break;
    block.AddRequested(FdRequestText(line));
  }
  TakeSentRun(lines, line, kSentFields, GoesOnSent, block, targets, summary);
  if (targets.report != nullptr) WriteBlock(*targets.report, state, block);
}

}  // namespace

ScanSummary RunFrontDoorLoop(LogLines& lines, ScanState& state,
                             const ScanTargets& targets) {
  ScanSummary summary;
  RequestBlock block;
  lines.Watch(kMarkers, '+');
  std::string_view line;
  uint32_t found = 0;
  while (NextWatchedLine(lines, *targets.dots, &line, &found)) {
    if (found & kDateLine) state.currentDate = FdDateText(line);
    if (IsSystemLine(line, found & kNotSystemLine)) state.systemName = FdSystemText(line);
    if (found & kSysopLine) state.sysopName = FdSysopText(line);
    if (found & kRequestLine) HandleRequest(lines, line, state, targets, block, summary);
    targets.dots->Step();
  }
  return summary;
}

// A first run without a resume stamp only records the stamp.
ScanSummary ScanFrontDoorLog(config::RunState& run, console::Console& console,
                             const BeforeStampMoves& beforeStampMoves) {
  return RunScanFrame(run, console, ScanFormat{FdDateText, false, RunFrontDoorLoop}, beforeStampMoves);
}

}  // namespace qv::logscan
