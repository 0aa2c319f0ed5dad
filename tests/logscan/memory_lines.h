// A log held in memory, read through LogLines in blocks of a chosen size;
// the lines the same log must give, split by the line rules alone (CR LF,
// LF or a lone CR end a line; a last line without an end counts; lines cut
// to 255 characters); and work files kept in memory.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/log_lines.h"
#include "logscan/scan_loop.h"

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

// Lines written with CR LF, as the work files hold them.
class MemorySink : public logscan::TextSink {
 public:
  void WriteLine(std::string_view text) override { bytes.append(text).append("\r\n"); }
  void WriteLines(std::string_view lines) override { bytes.append(lines); }
  std::string bytes;
};

}  // namespace qv::test
