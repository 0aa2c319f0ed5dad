// A log held in memory, read through LogLines in blocks of a chosen size;
// the lines the same log must give, split by the line rules alone (CR LF,
// LF or a lone CR end a line; a last line without an end counts; lines cut
// to 255 characters); the work files of its requests kept in memory; and
// a main loop run over it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/log_lines.h"
#include "logscan/scan_loop.h"
#include "logscan/scanners.h"
#include "report/report_text.h"

namespace qv::test {

// The text handed out `blockSize` bytes at a time.
class MemoryBlocks : public logscan::BlockSource {
 public:
  MemoryBlocks(std::string_view text, size_t blockSize) : text_(text), blockSize_(blockSize) {}
  size_t ReadBlock(char* buffer, size_t capacity) override {
    const size_t n = std::min({capacity, blockSize_, text_.size() - next_});
    std::copy_n(text_.data() + next_, n, buffer);
    next_ += n;
    return n;
  }

 private:
  std::string_view text_;
  size_t blockSize_;
  size_t next_ = 0;
};

// The lines of a text in memory, as the scan reads them.
class MemoryLines : private MemoryBlocks, public logscan::LogLines {
 public:
  explicit MemoryLines(std::string_view text, size_t blockSize = 64)
      : MemoryBlocks(text, blockSize),
        logscan::LogLines(static_cast<MemoryBlocks&>(*this), blockSize) {}
};

// The lines of a text, found one byte at a time.
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t next = 0;
  while (next < text.size()) {
    const auto end = std::find_if(text.begin() + next, text.end(),
                                  [](char c) { return c == '\r' || c == '\n'; });
    const size_t stop = static_cast<size_t>(end - text.begin());
    lines.emplace_back(text.substr(next, std::min(stop - next, logscan::kLogLineLength)));
    next = stop;
    if (next < text.size()) {
      if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ++next;
      ++next;
    }
  }
  return lines;
}

// The requests of a scan as the work files hold them: the report text in
// the layout of the log and the sent list, lines ending in CR LF.
class WorkFilesInMemory : public logscan::RequestSink {
 public:
  explicit WorkFilesInMemory(report::ReportLayout layout) : layout_(layout) {}
  void Add(const logscan::RequestRecord& request) override {
    report::AppendReportBlock(request, layout_, &report);
    for (const logscan::SentFile& file : request.sent) sentList += file.entry + "\r\n";
  }
  std::string report;
  std::string sentList;

 private:
  report::ReportLayout layout_;
};

// The lines a scan told of.
class CountedProgress : public logscan::ScanProgress {
 public:
  void Lines(uint64_t count) override { lines += count; }
  void Withdraw() override { withdrawn = true; }
  uint64_t lines = 0;
  bool withdrawn = false;
};

// What a main loop made of a log: its work files, its counts, the lines
// it told of and the state it ended with.
struct LoopRun {
  std::string report;
  std::string sentList;
  uint32_t requests = 0;
  uint32_t sentFiles = 0;
  uint64_t lines = 0;
  logscan::ScanState state;
  friend bool operator==(const LoopRun& a, const LoopRun& b) {
    return a.report == b.report && a.sentList == b.sentList && a.requests == b.requests &&
           a.sentFiles == b.sentFiles && a.lines == b.lines &&
           a.state.currentDate == b.state.currentDate &&
           a.state.systemName == b.state.systemName && a.state.sysopName == b.state.sysopName;
  }
};

inline LoopRun RunMainLoop(bool interMail, logscan::LogLines& lines,
                           logscan::ScanState state = {}) {
  const logscan::Scanner& scanner =
      interMail ? logscan::kInterMailScanner : logscan::kFrontDoorScanner;
  WorkFilesInMemory files(interMail ? report::ReportLayout::kInterMail
                                    : report::ReportLayout::kFrontDoor);
  CountedProgress progress;
  logscan::LineCount count(progress);
  logscan::ScanResult result;
  logscan::ScanOutput out{files, count, result};
  scanner.mainLoop(lines, state, out);
  count.Flush();
  return {files.report, files.sentList, result.requests, result.sentFiles, progress.lines, state};
}

}  // namespace qv::test
