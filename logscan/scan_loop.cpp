#include "logscan/scan_loop.h"

#include <compare>
#include <utility>

#include "config/work_files.h"
#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

// Blanking between passes starts here, so the first dots of each pass (in
// columns 10 and 11) stay.
constexpr int kBlankFrom = 12;
// Steps of an even pass (10, 12 .. 80) and an odd one (11, 13 .. 79): after
// a whole cycle the column and the pass are where they were, and a cycle
// draws every cell the dots use, so the row depends only on the last one.
constexpr uint64_t kCycle = 36 + 35;

}  // namespace

ProgressDots::ProgressDots(console::Console& console) : console_(console) {
  const console::Screen& screen = console_.screen();
  for (int column = 1; column <= kLastColumn; ++column) {
    rowBefore_[column - 1] = screen.At(column, kRow);
  }
}

void ProgressDots::Advance(uint64_t lines) {
  // The row depends only on the last cycle of dots (kCycle).
  for (uint64_t dots = lines > 2 * kCycle ? kCycle + lines % kCycle : lines; dots > 0; --dots) {
    DrawDot();
  }
  unshown_ += lines;
  if (unshown_ >= kShowEvery) Show();
}

void ProgressDots::NextPass() {
  console::Screen& screen = console_.screen();
  for (int column = kBlankFrom; column <= kLastColumn; ++column) {
    screen.At(column, kRow) = console::Cell{' ', 0x00};
  }
  oddPass_ = !oddPass_;
  column_ = oddPass_ ? 11 : 10;
}

void ProgressDots::Show() {
  unshown_ = 0;
  console_.Refresh();
}

void ProgressDots::Withdraw() {
  console::Screen& screen = console_.screen();
  for (int column = 1; column <= kLastColumn; ++column) {
    screen.At(column, kRow) = rowBefore_[column - 1];
  }
  unshown_ = 0;
  column_ = 10;
  oddPass_ = false;
}

void RequestBlock::AddRequested(std::string_view name) {
  if (requested.size() < kMaxBlockNames) {
    requested.push_back(util::FitText(name, kNameWidth, ' '));
  }
}

void RequestBlock::AddSent(std::string_view name) {
  if (sent.size() < kMaxBlockNames) {
    sent.push_back(util::FitText(name, kNameWidth, ' '));
  }
}

namespace {

void TakeSentLine(std::string_view line, const SentFields& fields, RequestBlock& block,
                  const ScanTargets& targets, ScanSummary& summary) {
  if (!IsSentFileLine(line)) return;
  block.AddSent(fields.name(line));
  if (targets.sentList != nullptr) {
    targets.sentList->WriteLine(fields.entry(line));
    ++summary.sentFiles;
  }
}

void AddNameLines(RequestBlock& block, const std::vector<std::string>& names) {
  for (const std::string& name : names) block.AddLine({"     ", name});
}

}  // namespace

void TakeSentRun(LogLines& lines, std::string_view line, const SentFields& fields,
                 bool (*goesOn)(std::string_view line), RequestBlock& block,
                 const ScanTargets& targets, ScanSummary& summary) {
  TakeSentLine(line, fields, block, targets, summary);
  // At least one more line is read; a line that goes on the run but names
  // no sent file keeps the run going.
  while (!lines.AtEnd()) {
    line = lines.ReadLine();
    TakeSentLine(line, fields, block, targets, summary);
    if (!goesOn(line)) break;
  }
}

void WriteBlockTables(TextSink& report, RequestBlock& block, const char* gap) {
  block.AddLine({"Requested: "});
  AddNameLines(block, block.requested);
  block.AddLine({gap});
  block.AddLine({"Sent: "});
  AddNameLines(block, block.sent);
  block.AddLine({" "});
  block.AddLine({config::kReportBlockEnd});
  report.WriteLines(block.text);
}

namespace {

const MarkerSet kDateLine = {{"----", 0}};

// Which time line ends the skipping.
class SkipEnd {
 public:
  explicit SkipEnd(const ResumePoint& saved) : saved_(saved) {}

  // Under a date whose every stamp is older than this, no line ends it.
  util::PackedStamp oldBefore() const {
    return saved_.last ? saved_.last->stamp : saved_.stamp;
  }
  // Whether the line is the time line that ends the skipping; a time line
  // sets the time and stamp of `state`.
  bool At(std::string_view line, ScanState& state) {
    if (!IsTimeLine(line)) return false;
    state.currentTime = LogTimeText(line);
    state.currentStamp = LogLineStamp(state.currentDate, state.currentTime);
    if (!saved_.last) return state.currentStamp >= saved_.stamp;
    const LastLogLine& last = *saved_.last;
    const auto order = std::pair(state.currentStamp, LogTimeSecond(state.currentTime)) <=>
                       std::pair(last.stamp, int{last.second});
    if (order != 0) return order > 0;
    return ++equalSeen_ == last.count;
  }

 private:
  const ResumePoint& saved_;
  uint32_t equalSeen_ = 0;
};

// Whether every time line under the date is older than `before`.
bool DateIsOld(const std::string& date, util::PackedStamp before) {
  util::PackedStamp first = 0, last = 0;
  return DateStampRange(date, &first, &last) && last < before;
}

}  // namespace

// Under a date whose every stamp is older than the saved one, only the
// next date line can end the skipping: the lines up to it are passed over
// by the marks of their blocks. Under any other date each line is looked
// at. (A log read in the daily run is mostly older than the stamp.)
void SkipOldLines(LogLines& lines, DateExtractor dateText,
                  const ResumePoint& saved, ScanState& state) {
  SkipEnd end(saved);
  lines.Watch(kDateLine);
  std::string_view line;
  uint32_t found = 0;
  uint64_t passed = 0;
  if (!lines.NextWatchedLine(&line, &found, &passed)) return;
  state.currentDate = dateText(line);
  bool oldDate = DateIsOld(state.currentDate, end.oldBefore());
  // The time line that ends the skipping is skipped too.
  for (;;) {
    if (oldDate) {
      if (!lines.NextWatchedLine(&line, &found, &passed)) return;
    } else {
      if (lines.AtEnd()) return;
      line = lines.ReadLine();
      if (!Contains(line, "----")) {
        if (end.At(line, state)) return;
        continue;
      }
    }
    state.currentDate = dateText(line);
    oldDate = DateIsOld(state.currentDate, end.oldBefore());
    if (end.At(line, state)) return;
  }
}

}  // namespace qv::logscan
