// The lines of a mailer log, read a block at a time.
//
// A line ends at CR LF, at LF or at a lone CR, also when the CR and the LF
// of a pair stand in different blocks; a last line without a line end
// counts; every line is cut to kLogLineLength characters, the rest dropped.
//
// Each block is classified in one vectorised pass: where its lines end and
// where the places begin that the scan watches for (two bytes of each
// marker it looks for); the blocks are read and classified ahead of the
// scan (BlockFeed). A line is then a view into the block; only a line that
// spans two blocks is copied, and only its first kLogLineLength characters.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/block_feed.h"
#include "logscan/byte_classes.h"

namespace qv::logscan {

// Longest line a scanner sees; the rest of a longer line is dropped.
inline constexpr size_t kLogLineLength = 255;
// Bytes read at a time: large enough that a read and a write of the work
// copy cost what copying the file costs, small enough to stay in cache.
inline constexpr size_t kLogBlockSize = 256 * 1024;

// The positions of one line (0-based) where a watched place begins: bits
// [from, from + size) of a bitmap of 64 bits a word, which the marks only
// look at, so that making them costs nothing.
class LineMarks {
 public:
  LineMarks(const uint64_t* bitmap, size_t from, size_t size)
      : bitmap_(bitmap), from_(from), size_(size) {}
  bool Empty() const {
    bool empty = true;
    ForEachWord([&](size_t, uint64_t bits) { empty = empty && bits == 0; });
    return empty;
  }
  // Calls f(position) for each marked position in order.
  template <class F>
  void ForEach(F f) const {
    ForEachWord([&](size_t first, uint64_t bits) {
      for (; bits != 0; bits &= bits - 1) f(first + static_cast<size_t>(std::countr_zero(bits)));
    });
  }

 private:
  // f(position of bit 0, the next 64 bits of the line), the words taken
  // from the line's start on, so that a line of up to 64 bytes is one word
  // wherever it stands. The word after is read only where the line reaches
  // into it.
  template <class F>
  void ForEachWord(F f) const {
    for (size_t first = 0; first < size_; first += 64) {
      const size_t bit = from_ + first, word = bit / 64, shift = bit % 64;
      const size_t left = size_ - first;
      uint64_t bits = bitmap_[word] >> shift;
      if (shift != 0 && left > 64 - shift) bits |= bitmap_[word + 1] << (64 - shift);
      if (left < 64) bits &= (uint64_t{1} << left) - 1;
      f(first, bits);
    }
  }

  const uint64_t* bitmap_;
  size_t from_;
  size_t size_;
};

// Room for the marks of a line that is not in the block (LineMarks).
using LineMarkBits = std::array<uint64_t, (kLogLineLength + 63) / 64>;

class LogLines {
 public:
  // blockSize: bytes asked of the source at a time (tests use small ones).
  explicit LogLines(BlockSource& source, size_t blockSize = kLogBlockSize);

  // The places Marks and SkipQuietLines look for: the pairs of bytes in
  // `pairs` (two bytes each) and the single bytes in `singles`, none of
  // them a CR or an LF; none at first. With many pairs, some other places
  // are marked as well (see WatchSet).
  void Watch(std::string_view pairs, std::string_view singles);

  // True once no further line can be read.
  bool AtEnd() {
    if (next_ < block_.size || carrying_) return false;
    return AtEndOfSource();
  }
  // The next line; the empty text at the end. The view stays valid until
  // the next call of AtEnd, ReadLine, SkipQuietLines or ReadToEnd.
  std::string_view ReadLine() {
    // Most lines end in the block they begin in: no call for them.
    if (!carrying_ && next_ < block_.size) {
      const size_t end = NextBit(block_.ends, next_);
      if (end != kNone) return TakeBlockLine(end);
    }
    return ReadLineAcrossBlocks();
  }
  // Where a watched place begins in the line ReadLine gave last (at least
  // there; a pair whose second byte is not in the line may be marked).
  LineMarks Marks() const {
    if (lineCarried_) return LineMarks(carriedMarks_.data(), 0, line_.size());
    return LineMarks(block_.watched.data(), lineStart_, line_.size());
  }
  // Whether Marks() holds a position; for a line of the block, one look at
  // the next watched place.
  bool Marked() {
    if (lineCarried_) return !Marks().Empty();
    return NextWatched(lineStart_) < lineStart_ + line_.size();
  }
  // Reads past the lines ahead, in the current block, where no watched
  // place begins; how many they were. Such lines are read as ReadLine would.
  uint64_t SkipQuietLines();
  // Reads the source to its end without splitting it.
  void ReadToEnd();

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // The first set bit at or after `from`, kNone when there is none.
  static size_t NextBit(const std::vector<uint64_t>& bitmap, size_t from) {
    size_t word = from / 64;
    if (word >= bitmap.size()) return kNone;
    uint64_t bits = bitmap[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word == bitmap.size()) return kNone;
      bits = bitmap[word];
    }
    return word * 64 + static_cast<size_t>(std::countr_zero(bits));
  }
  // Where the text of the line from next_ to the line end `end` stops: at
  // the CR of a CR LF pair in the block, else at `end`.
  size_t LineStop(size_t end) const {
    const char* bytes = block_.bytes.get();
    return bytes[end] == '\n' && end > next_ && bytes[end - 1] == '\r' ? end - 1 : end;
  }
  // The line of the block that ends at byte `end` (an LF or a lone CR).
  std::string_view TakeBlockLine(size_t end) {
    const size_t stop = LineStop(end);
    lineCarried_ = false;
    lineStart_ = next_;
    line_ = std::string_view(block_.bytes.get() + next_, std::min(stop - next_, kLogLineLength));
    next_ = end + 1;
    return line_;
  }
  // The first watched byte at or after `from` (the block's size when
  // none). The last answer is kept: the lines are asked about in order, so
  // it is looked for again only once it has been read past.
  size_t NextWatched(size_t from) {
    if (from < watchedFrom_ || nextWatched_ < from) {
      watchedFrom_ = from;
      nextWatched_ = std::min(NextBit(block_.watched, from), block_.size);
    }
    return nextWatched_;
  }
  bool AtEndOfSource();
  std::string_view ReadLineAcrossBlocks();
  bool Fill();
  void Carry(size_t from, size_t to);
  void MarkCarriedLine();

  BlockFeed feed_;
  LogBlock block_;
  size_t next_ = 0;  // first byte of the block not yet handed out
  // What NextWatched found last, and from where (kNone: not yet in this
  // block).
  size_t nextWatched_ = 0;
  size_t watchedFrom_ = kNone;
  WatchSet watchedSet_{"", ""};
  bool sourceEnd_ = false;
  // A line begun in an earlier block, its first kLogLineLength characters.
  std::string carry_;
  bool carrying_ = false;
  // The line handed out last: where it starts in the block, or carried.
  size_t lineStart_ = 0;
  bool lineCarried_ = false;
  std::string_view line_;
  LineMarkBits carriedMarks_{};  // the marks of a carried line
};

}  // namespace qv::logscan
