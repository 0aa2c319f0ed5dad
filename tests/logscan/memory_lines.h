// A log held in memory, split into lines the way the work copy is read
// (CR LF, LF or a lone CR end a line; a last line without an end counts;
// lines cut to 255 characters), and work files kept in memory.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "logscan/scan_loop.h"

namespace qv::test {

class MemoryLines : public logscan::LineSource {
 public:
  explicit MemoryLines(std::string_view text) : text_(text) {}

  bool AtEnd() override { return next_ >= text_.size(); }

  void ReadLine(std::string* line) override {
    line->clear();
    if (AtEnd()) return;
    const auto end = std::find_if(text_.begin() + next_, text_.end(),
                                  [](char c) { return c == '\r' || c == '\n'; });
    const size_t stop = static_cast<size_t>(end - text_.begin());
    line->assign(text_.substr(next_, std::min(stop - next_, logscan::kLogLineLength)));
    next_ = stop;
    if (next_ < text_.size()) {
      if (text_[next_] == '\r' && next_ + 1 < text_.size() && text_[next_ + 1] == '\n') ++next_;
      ++next_;
    }
  }

 private:
  std::string_view text_;
  size_t next_ = 0;
};

// Lines written with CR LF, as the work files hold them.
class MemorySink : public logscan::TextSink {
 public:
  void WriteLine(const std::string& text) override { bytes += text + "\r\n"; }
  std::string bytes;
};

}  // namespace qv::test
