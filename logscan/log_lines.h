// The lines of a mailer log, read a block at a time.
//
// A line ends at CR LF, at LF or at a lone CR, also when the CR and the LF
// of a pair stand in different blocks; a last line without a line end
// counts; every line is cut to kLogLineLength characters, the rest dropped.
//
// On the calling thread, each block is read, kept by its source (the work
// copy written) and classified in one vectorised pass, before the scan
// reads a line of it: where its lines end and where the places begin that
// the scan watches for (two bytes of each marker it looks for). Only the
// lines holding such a place are compared with the markers. A line is a
// view into the block; only a line that spans two blocks is copied, and
// only its first kLogLineLength characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/byte_classes.h"
#include "logscan/line_markers.h"

namespace qv::logscan {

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
  // Each block read, in order, before the scan sees it; a failure ends the
  // run (it throws).
  virtual void KeepBlock(const char* /*bytes*/, size_t /*size*/) {}
};

// The lines a scan watches for: those that hold one of the markers and,
// with an opening byte, those that begin with it (the block pass marks it
// wherever it stands). Without markers, none.
class LineWatch {
 public:
  LineWatch() = default;
  explicit LineWatch(const MarkerSet& markers) : markers_(&markers), places_(markers.Pairs(), "") {}
  LineWatch(const MarkerSet& markers, char opening)
      : markers_(&markers), opening_(opening), places_(markers.Pairs(), {&opening, 1}) {}

  // The markers of a line (bit i: marker i of the set): of a line ReadLine
  // gave, or of a block's line by the marks of its places.
  uint32_t Find(std::string_view line) const {
    return markers_ == nullptr ? 0 : markers_->Find(line);
  }
  uint32_t Find(std::string_view line, const LineMarks& marks) const {
    return markers_ == nullptr ? 0 : markers_->Find(line, marks);
  }
  // Whether a line with those markers is watched.
  bool Watches(std::string_view line, uint32_t markers) const {
    return markers != 0 || (opening_ && !line.empty() && line[0] == *opening_);
  }
  // The places the block pass marks: the anchor pairs and the opening byte.
  const WatchSet& places() const { return places_; }

 private:
  const MarkerSet* markers_ = nullptr;
  std::optional<char> opening_;
  WatchSet places_{"", ""};
};

// A block of the log and the classes of its bytes, per 64 bytes a word:
// bit i of `ends` where byte i ends a line (an LF, or a CR not followed by
// an LF; a CR that ends the block ends its line), of `watched` where a
// watched place begins.
struct LogBlock {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::vector<uint64_t> ends;
  std::vector<uint64_t> watched;
  // The block begins with the LF of a CR LF pair whose CR ended the block
  // before: that LF ends no line.
  bool skippedLf = false;

  void Classify(const WatchSet& places);
  // Where the line that ends at byte `end` and begins at `start` stops: at
  // the CR of a CR LF pair, else at `end`.
  size_t LineStop(size_t start, size_t end) const {
    const char* at = bytes.get();
    return at[end] == '\n' && end > start && at[end - 1] == '\r' ? end - 1 : end;
  }

 private:
  std::vector<uint64_t> crs_;  // the CRs, while `ends` is made
};

class LogLines {
 public:
  // blockSize: bytes asked of the source at a time (tests use small ones).
  explicit LogLines(BlockSource& source, size_t blockSize = kLogBlockSize);

  // The lines NextWatchedLine stops at from now on (LineWatch): those that
  // hold one of `markers`, and those that begin with `opening`. None at
  // first.
  void Watch(const MarkerSet& markers, char opening) { Watch(LineWatch(markers, opening)); }
  void Watch(const MarkerSet& markers) { Watch(LineWatch(markers)); }

  // True once no further line can be read.
  bool AtEnd() {
    if (next_ < block_.size || carrying_) return false;
    return AtEndOfSource();
  }
  // The next line; the empty text at the end. The view stays valid until
  // the next call of AtEnd, ReadLine, NextWatchedLine or ReadToEnd.
  std::string_view ReadLine() {
    // Most lines end in the block they begin in: no call for them.
    if (!carrying_ && next_ < block_.size) {
      const size_t end = NextSetBit(block_.ends, next_);
      if (end != kNoBit) return TakeBlockLine(end);
    }
    return ReadLineAcrossBlocks();
  }
  // Reads up to and including the next watched line: the line into *line,
  // its markers (LineWatch::Find) into *found; false at the end of the log.
  // The lines read past are counted into *passed.
  bool NextWatchedLine(std::string_view* line, uint32_t* found, uint64_t* passed) {
    *passed = 0;
    for (;;) {
      if (!carrying_ && next_ < block_.size && TakeWatchedLine(line, found, passed)) return true;
      if (AtEnd()) return false;
      // A line the block's own search did not cover.
      *line = ReadLine();
      *found = watch_.Find(*line);
      if (watch_.Watches(*line, *found)) return true;
      ++*passed;
    }
  }
  // Reads (and keeps) the rest of the source without splitting it.
  void ReadToEnd();

 private:
  // The line of the block that ends at byte `end` (an LF or a lone CR).
  std::string_view TakeBlockLine(size_t end) {
    const size_t stop = block_.LineStop(next_, end);
    line_ = std::string_view(block_.bytes.get() + next_, std::min(stop - next_, kLogLineLength));
    next_ = end + 1;
    return line_;
  }
  bool TakeWatchedLine(std::string_view* line, uint32_t* found, uint64_t* passed);
  void Watch(const LineWatch& watch);
  bool AtEndOfSource();
  std::string_view ReadLineAcrossBlocks();
  bool Fill();
  size_t ReadAndKeep();
  void Carry(size_t from, size_t to);

  BlockSource& source_;
  size_t blockSize_;
  LogBlock block_;
  bool lastWasCr_ = false;  // the block before ended in a CR
  size_t next_ = 0;  // first byte of the block not yet handed out
  LineWatch watch_;
  bool sourceEnd_ = false;
  // A line begun in an earlier block, its first kLogLineLength characters.
  std::string carry_;
  bool carrying_ = false;
  std::string_view line_;  // the line handed out last
};

}  // namespace qv::logscan
