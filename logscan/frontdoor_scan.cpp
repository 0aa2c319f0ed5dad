// The FrontDoor log: a request is a run of "FREQ:" lines, followed by the
// "Sent" lines of the files that went out for it.
#include <array>
#include <string_view>

#include "logscan/log_fields.h"
#include "logscan/log_scan.h"
#include "logscan/scan_frame.h"
#include "logscan/scan_loop.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

// "+" lines that tell of the mailer's own doings rather than name the
// calling system.
constexpr std::array<std::string_view, 7> kNotSystemLines = {
    "Calling:",        "transfer completed", "Event", "Rescan",
    "conference mail", "Incoming call",      "Phone"};

// The sent list entry ends before a ";" (and the blanks before it), so that
// the counter update looks for the bare path, not the transfer figures.
std::string FdSentListEntry(const std::string& line) {
  const std::string entry = SentListEntry(line);
  const size_t semicolon = entry.find(';');
  if (semicolon == std::string::npos) return entry;
  return util::TrimRight(entry.substr(0, semicolon));
}

void TakeSentLine(const std::string& line, RequestBlock& block,
                  const ScanTargets& targets) {
  if (!IsSentFileLine(line)) return;
  block.AddSent(FdSentName(line));
  if (targets.sentList != nullptr) {
    targets.sentList->WriteLine(FdSentListEntry(line));
  }
}

void WriteBlock(TextSink& report, const ScanState& state,
                const RequestBlock& block) {
  report.WriteLine(state.currentDate + "    " + state.currentTime);
  report.WriteLine(state.sysopName + "   " + state.systemName);
  report.WriteLine("   ");
  report.WriteLine("Requested: ");
  WriteNameLines(report, block.requested);
  report.WriteLine(" ");
  report.WriteLine("Sent: ");
  WriteNameLines(report, block.sent);
  report.WriteLine(" ");
  report.WriteLine(std::string(40, '-'));
}

// `line` is the first "FREQ:" line. The lines of the block are not looked
// at by the main loop: the line that ends the "FREQ:" run is the first
// candidate for a sent file, and the line that ends the "Sent" run is
// dropped, whatever it holds.
void HandleRequest(LineSource& lines, std::string& line,
                   ScanState& state, const ScanTargets& targets) {
  RequestBlock block;
  state.currentTime = LogTimeText(line);
  block.AddRequested(FdRequestText(line));
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    if (!Contains(line, "FREQ:")) break;
    block.AddRequested(FdRequestText(line));
  }
  TakeSentLine(line, block, targets);
  // At least one more line is read; a "Sent" line that fails the filter
  // keeps the run going.
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    TakeSentLine(line, block, targets);
    if (!Contains(line, "Sent")) break;
  }
  if (targets.report != nullptr) WriteBlock(*targets.report, state, block);
  ++state.summary.requests;
  state.summary.sentFiles += block.sentFiles;
}

}  // namespace

void RunFrontDoorLoop(LineSource& lines, ScanState& state,
                      const ScanTargets& targets) {
  std::string line;
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    if (Contains(line, "----")) state.currentDate = FdDateText(line);
    if (NamesCallingSystem(line, kNotSystemLines)) state.systemName = FdSystemText(line);
    if (Contains(line, "SysOp:")) state.sysopName = FdSysopText(line);
    if (Contains(line, "FREQ:")) HandleRequest(lines, line, state, targets);
    targets.dots->Step();
  }
}

// A first run without a resume stamp only records the stamp.
ScanSummary ScanFrontDoorLog(config::RunState& run, console::Console& console) {
  return RunScanFrame(run, console, ScanFormat{FdDateText, false, RunFrontDoorLoop});
}

}  // namespace qv::logscan
