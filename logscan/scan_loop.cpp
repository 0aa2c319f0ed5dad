#include "logscan/scan_loop.h"

#include "logscan/log_fields.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

constexpr int kDotRow = 7;
constexpr int kLastColumn = 80;
// Blanking between passes starts here, so the first dots of each pass (in
// columns 10 and 11) stay.
constexpr int kBlankFrom = 12;

}  // namespace

void ProgressDots::Step() {
  static const std::string kDot = ".";
  static const std::string kBlanks(kLastColumn - kBlankFrom + 1, ' ');
  console_.WriteAt(column_, kDotRow, 15, 0, kDot);
  column_ += 2;
  if (column_ > kLastColumn) {
    console_.WriteAt(kBlankFrom, kDotRow, 0, 0, kBlanks);
    ++pass_;
    column_ = pass_ % 2 == 1 ? 11 : 10;
  }
}

void RequestBlock::AddRequested(const std::string& name) {
  if (requested.size() < kMaxBlockNames) {
    requested.push_back(util::FitText(name, kNameWidth, ' '));
  }
}

void RequestBlock::AddSent(const std::string& name) {
  ++sentFiles;
  if (sent.size() < kMaxBlockNames) {
    sent.push_back(util::FitText(name, kNameWidth, ' '));
  }
}

void WriteNameLines(TextSink& report, const std::vector<std::string>& names) {
  for (const std::string& name : names) report.WriteLine("     " + name);
}

bool NamesCallingSystem(const std::string& line,
                        std::span<const std::string_view> notSystem) {
  if (line.empty() || line[0] != '+') return false;
  for (std::string_view marker : notSystem) {
    if (Contains(line, marker)) return false;
  }
  return true;
}

void SkipOldLines(LineSource& lines, DateExtractor dateText,
                  util::PackedStamp saved, ScanState& state) {
  std::string line;
  do {
    if (lines.AtEnd()) return;
    lines.ReadLine(&line);
  } while (!Contains(line, "----"));
  state.currentDate = dateText(line);
  // The time line that ends the skipping is skipped too.
  while (!lines.AtEnd()) {
    lines.ReadLine(&line);
    if (Contains(line, "----")) state.currentDate = dateText(line);
    if (!IsTimeLine(line)) continue;
    state.currentTime = LogTimeText(line);
    state.currentStamp = LogLineStamp(state.currentDate, state.currentTime);
    if (state.currentStamp >= saved) return;
  }
}

}  // namespace qv::logscan
