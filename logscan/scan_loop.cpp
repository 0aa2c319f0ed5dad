#include "logscan/scan_loop.h"

#include <compare>
#include <utility>

#include "logscan/line_markers.h"
#include "logscan/log_fields.h"
#include "util/text.h"

namespace qv::logscan {

namespace {

void TakeSentLine(std::string_view line, const SentFields& fields, RequestRecord& request) {
  if (!IsSentFileLine(line)) return;
  request.sent.push_back(SentFile{std::string(fields.name(line)), std::string(fields.entry(line))});
}

}  // namespace

void StartRequest(std::string_view line, std::string_view requested, ScanState& state,
                  RequestRecord& request) {
  state.currentTime = LogTimeText(line);
  request.date = state.currentDate;
  request.time = state.currentTime;
  request.system = state.systemName;
  request.sysop = state.sysopName;
  request.requested.assign(1, std::string(requested));
  request.sent.clear();
}

void TakeSentRun(LogLines& lines, std::string_view line, const SentFields& fields,
                 bool (*goesOn)(std::string_view line), RequestRecord& request) {
  TakeSentLine(line, fields, request);
  // At least one more line is read; a line that goes on the run but names
  // no sent file keeps the run going.
  while (!lines.AtEnd()) {
    line = lines.ReadLine();
    TakeSentLine(line, fields, request);
    if (!goesOn(line)) break;
  }
}

void HandOn(const RequestRecord& request, ScanOutput& out) {
  out.requests.Add(request);
  ++out.result.requests;
  out.result.sentFiles += static_cast<uint32_t>(request.sent.size());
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
  if (saved == kBeforeEveryLine) return;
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
