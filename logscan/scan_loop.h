// The line-by-line part of a log scan, shared by the scanners: what the
// scan knows at the line it reads, the lines counted for the progress,
// skipping what earlier scans covered, and the sent run of a request. They
// read LogLines, so that they run the same on the work copy and on a text
// in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "logscan/log_lines.h"
#include "logscan/log_scan.h"
#include "logscan/resume_stamp.h"
#include "util/dates.h"

namespace qv::logscan {

// What the log scan knows at the line it is reading; kept for the whole
// scan, never reset between requests.
struct ScanState {
  std::string currentDate;  // as the log's date line gives it
  std::string currentTime;  // "HH:MM:SS"
  util::PackedStamp currentStamp = 0;
  std::string systemName;
  std::string sysopName;
};

// The lines a scan has come through, handed to the progress in counts of
// kBatch (and the rest by Flush): a line costs an increment, not a call.
class LineCount {
 public:
  explicit LineCount(ScanProgress& progress) : progress_(progress) {}
  void Step() {
    if (++pending_ == kBatch) Flush();
  }
  void Advance(uint64_t lines) {
    pending_ += lines;
    if (pending_ >= kBatch) Flush();
  }
  void Flush() {
    if (pending_ != 0) progress_.Lines(std::exchange(pending_, 0));
  }

 private:
  static constexpr uint64_t kBatch = 1024;
  ScanProgress& progress_;
  uint64_t pending_ = 0;
};

// What a main loop hands its requests and its lines to.
struct ScanOutput {
  RequestSink& requests;
  LineCount& lines;
  ScanResult& result;
};

// How a scanner reads a sent-file line: the file's name for the report,
// its entry for the sent list.
struct SentFields {
  std::string_view (*name)(std::string_view line);
  std::string_view (*entry)(std::string_view line);
};

// Begins the record of a request at its first request line, which names
// `requested`: its time (also the scan's), and the date, system and
// operator the scan knows.
void StartRequest(std::string_view line, std::string_view requested, ScanState& state,
                  RequestRecord& request);

// The sent run of a request: `line`, then every line after it up to and
// including the first for which `goesOn` is false (or the end of the log).
// Each that names a sent file goes into the record; the line that ends the
// run is not looked at again by the main loop.
void TakeSentRun(LogLines& lines, std::string_view line, const SentFields& fields,
                 bool (*goesOn)(std::string_view line), RequestRecord& request);

// The request goes to the sink, and into the counts of the result.
void HandOn(const RequestRecord& request, ScanOutput& out);

// The next watched line (LogLines::Watch) into *line and its markers into
// *found; the lines read past are counted. False at the end of the log.
inline bool NextWatchedLine(LogLines& lines, LineCount& count, std::string_view* line,
                            uint32_t* found) {
  uint64_t passed = 0;
  const bool watched = lines.NextWatchedLine(line, found, &passed);
  count.Advance(passed);
  return watched;
}

// Whether the line begins with "+" and holds none of the markers that tell
// of the mailer's own doings: a line that names the calling system.
inline bool IsSystemLine(std::string_view line, bool mailerDoing) {
  return !line.empty() && line[0] == '+' && !mailerDoing;
}

using DateExtractor = std::string_view (*)(std::string_view line);

// Reads past the lines the point's scan covered: up to the first "----"
// line, then up to and including the time line that ends the skipping (the
// last time line that scan copied, by its place; for a point of the stamp
// alone, the first time line not older than it; for kBeforeEveryLine, the
// first "----" line alone). Sets the date, time and stamp of `state`.
void SkipOldLines(LogLines& lines, DateExtractor dateText, const ResumePoint& saved,
                  ScanState& state);

}  // namespace qv::logscan
