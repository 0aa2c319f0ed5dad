#include "logscan/log_lines.h"

#include <algorithm>
#include <cstring>

#include "logscan/byte_classes.h"

namespace qv::logscan {

namespace {

// The set bits in [from, to), and the last of them (untouched when none).
uint64_t CountBits(const std::vector<uint64_t>& bitmap, size_t from, size_t to, size_t* last) {
  uint64_t count = 0;
  for (size_t word = from / 64; word * 64 < to; ++word) {
    uint64_t bits = bitmap[word];
    if (word == from / 64) bits &= ~uint64_t{0} << (from % 64);
    if (to - word * 64 < 64) bits &= (uint64_t{1} << (to - word * 64)) - 1;
    if (bits == 0) continue;
    count += static_cast<uint64_t>(std::popcount(bits));
    *last = word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
  }
  return count;
}

}  // namespace

LogLines::LogLines(BlockSource& source, size_t blockSize) : feed_(source, blockSize) {
  carry_.reserve(kLogLineLength);
}

void LogLines::Watch(std::string_view pairs, std::string_view singles) {
  watchedSet_ = WatchSet(pairs, singles);
  block_.watchGeneration = feed_.Watch(watchedSet_);
  if (block_.size != 0) block_.Classify(watchedSet_);
  watchedFrom_ = kNone;
  if (lineCarried_) MarkCarriedLine();
}

// After the block is used up: the next one, false at the end of the source.
bool LogLines::Fill() {
  if (sourceEnd_) return false;
  next_ = 0;
  if (!feed_.Next(block_)) {
    block_.size = 0;
    sourceEnd_ = true;
    return false;
  }
  if (block_.skippedLf) next_ = 1;
  watchedFrom_ = kNone;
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
      lineCarried_ = carrying_;
      line_ = carrying_ ? std::string_view(carry_) : std::string_view();
      carrying_ = false;
      MarkCarriedLine();
      return line_;
    }
    const size_t end = NextBit(block_.ends, next_);
    if (end == kNone) {
      Carry(next_, block_.size);
      next_ = block_.size;
      continue;
    }
    if (!carrying_) return TakeBlockLine(end);
    Carry(next_, LineStop(end));
    carrying_ = false;
    lineCarried_ = true;
    line_ = carry_;
    MarkCarriedLine();
    next_ = end + 1;
    return line_;
  }
}

// The watched places of a carried line, found byte by byte: the line is
// made of two blocks, and the block pass saw no pair across them.
void LogLines::MarkCarriedLine() {
  carriedMarks_.fill(0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(line_.data());
  for (size_t i = 0; i < line_.size(); ++i) {
    if (watchedSet_.Holds(bytes[i], i + 1 < line_.size() ? bytes[i + 1] : 0)) {
      carriedMarks_[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
}

// The lines that end before the next watched place.
uint64_t LogLines::SkipQuietLines() {
  if (carrying_ || next_ >= block_.size) return 0;
  size_t lastEnd = 0;
  const uint64_t count = CountBits(block_.ends, next_, NextWatched(next_), &lastEnd);
  if (count != 0) next_ = lastEnd + 1;
  return count;
}

void LogLines::ReadToEnd() {
  if (!sourceEnd_) feed_.ReadToEnd();
  sourceEnd_ = true;
  block_.size = next_ = 0;
  carrying_ = false;
  line_ = {};
}

}  // namespace qv::logscan
