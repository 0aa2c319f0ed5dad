#include "logscan/log_lines.h"

#include <algorithm>

namespace qv::logscan {

LogLines::LogLines(BlockSource& source, size_t blockSize)
    : source_(source), blockSize_(blockSize) {
  block_.bytes.reset(new char[blockSize]);
  carry_.reserve(kLogLineLength);
}

void LogLines::Watch(const LineWatch& watch) {
  watch_ = watch;
  if (block_.size != 0) block_.Classify(watch_);
  nextWatched_ = 0;
}

// The next block of the source, kept before the scan sees it; 0 at the end.
size_t LogLines::ReadAndKeep() {
  const size_t size = source_.ReadBlock(block_.bytes.get(), blockSize_);
  if (size == 0) {
    sourceEnd_ = true;
  } else {
    source_.KeepBlock(block_.bytes.get(), size);
  }
  return size;
}

// After the block is used up: the next one, false at the end of the source.
bool LogLines::Fill() {
  if (sourceEnd_) return false;
  next_ = 0;
  nextWatched_ = 0;
  lineNumber_ = 0;
  block_.size = 0;  // until the next one is read and kept
  const size_t size = ReadAndKeep();
  if (size == 0) return false;
  block_.size = size;
  block_.skippedLf = lastWasCr_ && block_.bytes[0] == '\n';
  lastWasCr_ = block_.bytes[size - 1] == '\r';
  block_.Classify(watch_);
  if (block_.skippedLf) next_ = 1;
  return true;
}

void LogLines::Carry(size_t from, size_t to) {
  if (!carrying_) {
    carry_.clear();
    carrying_ = true;
  }
  const size_t room = kLogLineLength - carry_.size();
  carry_.append(block_.bytes.get() + from, std::min(to - from, room));
}

bool LogLines::AtEndOfSource() {
  for (;;) {
    if (next_ < block_.size || carrying_) return false;
    if (!Fill()) return true;
  }
}

std::string_view LogLines::ReadLineAcrossBlocks() {
  for (;;) {
    if (next_ == block_.size && !Fill()) {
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
  while (!sourceEnd_) ReadAndKeep();
  block_.size = next_ = 0;
  carrying_ = false;
  line_ = {};
}

}  // namespace qv::logscan
