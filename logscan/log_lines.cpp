#include "logscan/log_lines.h"

#include <algorithm>

namespace qv::logscan {

// A CR ends a line unless an LF follows it; a CR that ends the block ends
// its line, and an LF that starts the next block then belongs to it.
void LogBlock::Classify(const WatchSet& places) {
  const size_t words = (size + 63) / 64;
  crs_.resize(words);
  ends.resize(words);
  watched.resize(words);
  ClassifyBytes(bytes.get(), size, places, crs_.data(), ends.data(), watched.data());
  // `ends` holds the LFs; word w + 1 is still untouched when word w is done.
  for (size_t word = 0; word < words; ++word) {
    const uint64_t nextLf = word + 1 < words ? ends[word + 1] : 0;
    ends[word] |= crs_[word] & ~((ends[word] >> 1) | (nextLf << 63));
  }
  if (skippedLf && words != 0) ends[0] &= ~uint64_t{1};
}

LogLines::LogLines(BlockSource& source, size_t blockSize)
    : source_(source), blockSize_(blockSize) {
  block_.bytes.reset(new char[blockSize]);
  carry_.reserve(kLogLineLength);
}

void LogLines::Watch(const LineWatch& watch) {
  watch_ = watch;
  if (block_.size != 0) block_.Classify(watch_.places());
}

// Only the lines that hold a watched place are looked at, from next_ (the
// start of a line) on. The last piece of the block may go on in the next:
// the scan reads that line itself. Counting the line ends passed over
// takes a popcount per watched line: made with the processor's
// instruction where it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("popcnt", "default")]]
#endif
bool LogLines::TakeWatchedLine(std::string_view* line, uint32_t* found, uint64_t* passed) {
  size_t lastEnd = kNoBit;
  for (size_t at = NextSetBit(block_.watched, next_); at != kNoBit;) {
    const size_t end = NextSetBit(block_.ends, at);
    if (end == kNoBit) break;
    const size_t before = LastSetBitBefore(block_.ends, at);
    const size_t start = before == kNoBit ? next_ : std::max(next_, before + 1);
    const std::string_view text(block_.bytes.get() + start,
                                std::min(block_.LineStop(start, end) - start, kLogLineLength));
    const uint32_t markers = watch_.Find(text, LineMarks(block_.watched.data(), start, text.size()));
    if (watch_.Watches(text, markers)) {
      *passed += CountSetBits(block_.ends, next_, start, &lastEnd);
      next_ = end + 1;
      *found = markers;
      *line = line_ = text;
      return true;
    }
    at = NextSetBit(block_.watched, end + 1);
  }
  *passed += CountSetBits(block_.ends, next_, block_.size, &lastEnd);
  if (lastEnd != kNoBit) next_ = lastEnd + 1;
  return false;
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
  block_.size = 0;  // until the next one is read and kept
  const size_t size = ReadAndKeep();
  if (size == 0) return false;
  block_.size = size;
  block_.skippedLf = lastWasCr_ && block_.bytes[0] == '\n';
  lastWasCr_ = block_.bytes[size - 1] == '\r';
  block_.Classify(watch_.places());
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
