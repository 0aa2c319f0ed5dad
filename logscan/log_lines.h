// The lines of a mailer log, read a block at a time.
//
// A line ends at CR LF, at LF or at a lone CR, also when the CR and the LF
// of a pair stand in different blocks; a last line without a line end
// counts; every line is cut to kLogLineLength characters, the rest dropped.
//
// Each block is classified in one vectorised pass: where its lines end and
// where the places begin that the scan watches for (two bytes of each
// marker it looks for). A line is then a view into the block; only a line
// that spans two blocks is copied, and only its first kLogLineLength
// characters.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/byte_classes.h"

namespace qv::logscan {

// Longest line a scanner sees; the rest of a longer line is dropped.
inline constexpr size_t kLogLineLength = 255;
// Bytes read at a time: large enough that a read and a write of the work
// copy cost what copying the file costs, small enough to stay in cache.
inline constexpr size_t kLogBlockSize = 256 * 1024;

// Where the bytes of a log come from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end. A failure ends the
  // run (it throws).
  virtual size_t ReadBlock(char* buffer, size_t capacity) = 0;
};

// The positions of one line (0-based) where a watched place begins.
class LineMarks {
 public:
  void Set(size_t position) {
    SetWord(position / 64, Word(position / 64) | uint64_t{1} << (position % 64));
  }
  void SetWord(size_t word, uint64_t bits) {
    bits_[word] = bits;
    if (word >= words_) words_ = word + 1;
  }
  uint64_t Word(size_t word) const { return bits_[word]; }
  bool Empty() const {
    for (size_t word = 0; word < words_; ++word) {
      if (bits_[word] != 0) return false;
    }
    return true;
  }
  // Calls f(position) for each marked position in order.
  template <class F>
  void ForEach(F f) const {
    for (size_t word = 0; word < words_; ++word) {
      for (uint64_t bits = bits_[word]; bits != 0; bits &= bits - 1) {
        f(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
      }
    }
  }

 private:
  std::array<uint64_t, (kLogLineLength + 63) / 64> bits_{};
  size_t words_ = 0;  // the words set so far; those after them are 0
};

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
  bool AtEnd();
  // The next line; the empty text at the end. The view stays valid until
  // the next call of AtEnd, ReadLine, SkipQuietLines or ReadToEnd.
  std::string_view ReadLine();
  // Where a watched place begins in the line ReadLine gave last (at least
  // there; a pair whose second byte is not in the line may be marked).
  LineMarks Marks() const;
  // Reads past the lines ahead, in the current block, where no watched
  // place begins; how many they were. Such lines are read as ReadLine would.
  uint64_t SkipQuietLines();
  // Reads the source to its end without splitting it.
  void ReadToEnd();

 private:
  bool Fill();
  void Classify();
  size_t NextEnd(size_t from) const;
  void FindNextWatched();
  void Carry(size_t from, size_t to);

  BlockSource& source_;
  size_t capacity_;
  std::unique_ptr<char[]> block_;
  size_t size_ = 0;   // bytes in block_
  size_t next_ = 0;   // first byte not yet handed out
  // Per 64 bytes of the block: bit i set where byte i ends a line (an LF,
  // or a CR not followed by an LF), and where byte i is watched.
  std::vector<uint64_t> ends_;
  std::vector<uint64_t> watched_;
  std::vector<uint64_t> crs_;  // the CRs, while ends_ is made
  // The first watched byte at or after next_ when last looked for (size_
  // when none); looked for again once next_ has passed it.
  size_t nextWatched_ = 0;
  WatchSet watchedSet_{"", ""};
  bool sourceEnd_ = false;
  bool lastWasCr_ = false;  // the previous block ended in a CR
  bool skippedLf_ = false;  // this block's first LF closed that CR's pair
  // A line begun in an earlier block, its first kLogLineLength characters.
  std::string carry_;
  bool carrying_ = false;
  // The line handed out last: where it starts in the block, or carried.
  size_t lineStart_ = 0;
  bool lineCarried_ = false;
  std::string_view line_;
};

}  // namespace qv::logscan
