/*
 * Hands out log lines as views into the current block, with next_ as the read position. Fill
 * replaces a used-up block; a line it cuts off is gathered in carry_ and viewed there. Either step
 * overwrites what an earlier view shows.
 */
#include "logscan/log_lines.h"

#include <algorithm>

namespace qv::logscan {

LogLines::LogLines(BlockSource& source, size_t blockSize) : feed_(source, blockSize) {
  carry_.reserve(kLogLineLength);
}

void LogLines::Watch(const LineWatch& watch) {
  watch_ = watch;
  block_.watchGeneration = feed_.Watch(watch_);
  if (block_.size != 0) block_.Classify(watch_);
  // Restarting is harmless: TakeWatchedLine skips entries that start before next_.
  nextWatched_ = 0;
}

// After the block is used up: the next one, false at the end of the source.
bool LogLines::Fill() {
  if (sourceEnd_) return false;
  next_ = 0;
  nextWatched_ = 0;
  lineNumber_ = 0;
  if (!feed_.Next(block_)) {
    block_.size = 0;
    sourceEnd_ = true;
    return false;
  }
  // This LF completes a CR that ended the previous block; read again, it would give an extra empty
  // line.
  if (block_.skippedLf) next_ = 1;
  return true;
}

void LogLines::Carry(size_t from, size_t to) {
  if (!carrying_) {
    carry_.clear();
    carrying_ = true;
  }
  // Once carry_ is full, room is 0 and the rest of the line is dropped.
  const size_t room = kLogLineLength - carry_.size();
  carry_.append(block_.bytes.get() + from, std::min(to - from, room));
}

bool LogLines::AtEndOfSource() {
  for (;;) {
    // Loops because a block holding only a skipped LF has nothing to read.
    if (next_ < block_.size || carrying_) return false;
    if (!Fill()) return true;
  }
}

std::string_view LogLines::ReadLineAcrossBlocks() {
  for (;;) {
    if (next_ == block_.size && !Fill()) {
      // The source ended inside a line, so the carried part is the last line.
      line_ = carrying_ ? std::string_view(carry_) : std::string_view();
      carrying_ = false;
      return line_;
    }
    const size_t end = NextSetBit(block_.ends, next_);
    if (end == kNoBit) {
      Carry(next_, block_.size);
      next_ = block_.size;
      continue;
    }
    if (!carrying_) return TakeBlockLine(end);
    Carry(next_, block_.LineStop(next_, end));
    carrying_ = false;
    line_ = carry_;
    next_ = end + 1;
    ++lineNumber_;
    return line_;
  }
}

void LogLines::ReadToEnd() {
  if (!sourceEnd_) feed_.ReadToEnd();
  sourceEnd_ = true;
  block_.size = next_ = 0;
  carrying_ = false;
  line_ = {};
}

}  // namespace qv::logscan
