// The InterMail log: a request is a run of "requested" lines, followed by
// the "Sent" lines of the files that went out for it and the "Eff" lines
// between them.
#include <array>
#include <string_view>

#include "logscan/log_fields.h"
#include "logscan/log_scan.h"
#include "logscan/scan_frame.h"
#include "logscan/scan_loop.h"

namespace qv::logscan {

namespace {

// "+" lines that tell of the mailer's own doings rather than name the
// calling system.
constexpr std::array<std::string_view, 8> kNotSystemLines = {
    "Calling",         "transfer completed", "Event", "Rescan",
    "conference mail", "Incoming",           "Phone", "Password"};

void TakeSentLine(const std::string& line, RequestBlock& block,
                  const ScanTargets& targets) {
  if (!IsSentFileLine(line)) return;
  block.AddSent(ImSentName(line));
  if (targets.sentList != nullptr) {
    targets.sentList->WriteLine(SentListEntry(line));
  }
}

// The operator line stays empty unless something else filled the shared
// operator: an InterMail log names no operator.
void WriteBlock(TextSink& report, const ScanState& state,
                const RequestBlock& block) {
  report.WriteLine(state.currentDate + "    " + state.currentTime);
  report.WriteLine(state.sysopName);
  report.WriteLine("   ");
  report.WriteLine(state.systemName);
  report.WriteLine("   ");
  report.WriteLine("Requested: ");
  WriteNameLines(report, block.requested);
  report.WriteLine("   ");
  report.WriteLine("Sent: ");
  WriteNameLines(report, block.sent);
  report.WriteLine(" ");
  report.WriteLine(std::string(40, '-'));
}

// `line` is the first "requested" line. The line that ends the requested
// run (the empty text at the end of the log) is the first candidate for a
// sent file; the line that ends the "Sent"/"Eff" run is dropped.
void HandleRequest(LineSource& lines, std::string& line,
                   ScanState& state, const ScanTargets& targets) {
  RequestBlock block;
  state.currentTime = LogTimeText(line);
  block.AddRequested(ImRequestText(line));
  do {
    lines.ReadLine(&line);
    if (Contains(line, "requested")) block.AddRequested(ImRequestText(line));
  } while (Contains(line, "requested"));
  TakeSentLine(line, block, targets);
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    TakeSentLine(line, block, targets);
    if (!Contains(line, "Sent") && !Contains(line, "Eff")) break;
  }
  if (targets.report != nullptr) WriteBlock(*targets.report, state, block);
  ++state.summary.requests;
  state.summary.sentFiles += block.sentFiles;
}

}  // namespace

void RunInterMailLoop(LineSource& lines, ScanState& state,
                      const ScanTargets& targets) {
  std::string line;
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    if (Contains(line, "---")) state.currentDate = ImDateText(line);
    if (NamesCallingSystem(line, kNotSystemLines)) state.systemName = ImSystemText(line);
    if (Contains(line, "requested")) HandleRequest(lines, line, state, targets);
    targets.dots->Step();
  }
}

// A first run without a resume stamp reports the whole log.
ScanSummary ScanInterMailLog(config::RunState& run, console::Console& console) {
  return RunScanFrame(run, console, ScanFormat{ImDateText, true, RunInterMailLoop});
}

}  // namespace qv::logscan
