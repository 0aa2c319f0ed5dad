// The lines of a mailer log, read a block at a time.
//
// A line ends at CR LF, at LF or at a lone CR, also when the CR and the LF
// of a pair stand in different blocks; a last line without a line end
// counts; every line is cut to kLogLineLength characters, the rest dropped.
//
// On the calling thread, each block is read, kept by its source (the work
// copy written) and classified in one vectorised pass, where its lines end
// and where the places begin that the scan watches for (two bytes of each
// marker it looks for), and the lines holding them are looked at, before
// the scan reads a line of it. A line is then a view into the block; only
// a line that spans two blocks is copied, and only its first
// kLogLineLength characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logscan/block_feed.h"
#include "logscan/byte_classes.h"
#include "logscan/line_markers.h"

namespace qv::logscan {

// Bytes read at a time: large enough that a read and a write of the work
// copy cost what copying the file costs, small enough to stay in cache.
inline constexpr size_t kLogBlockSize = 256 * 1024;

class LogLines {
 public:
  // blockSize: bytes asked of the source at a time (tests use small ones).
  explicit LogLines(BlockSource& source, size_t blockSize = kLogBlockSize);

  // The lines NextWatchedLine stops at from now on (LineWatch): those that
  // hold one of `markers`; under `rules`, those that do something by their
  // markers and their first byte (`opening` is marked for it) and whose
  // doing no later line undoes before it is read. None at first.
  void Watch(const MarkerSet& markers, char opening, const LineRules& rules) {
    Watch(LineWatch(markers, opening, rules));
  }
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
  // what LineWatch::Find gives it into *found; false at the end of the log.
  // The lines read past are counted into *passed.
  bool NextWatchedLine(std::string_view* line, uint32_t* found, uint64_t* passed) {
    *passed = 0;
    for (;;) {
      if (!carrying_ && next_ >= block_.linesFrom && next_ < block_.size &&
          TakeWatchedLine(line, found, passed)) {
        return true;
      }
      if (AtEnd()) return false;
      // A line the block's own search did not cover.
      *line = ReadLine();
      *found = watch_.Find(*line);
      if (*found != 0) return true;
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
    ++lineNumber_;
    return line_;
  }
  // From the watched lines the block's search found: the next one, or
  // false with every whole line of the block read past.
  bool TakeWatchedLine(std::string_view* line, uint32_t* found, uint64_t* passed) {
    const std::vector<WatchedLine>& watched = block_.lines;
    while (nextWatched_ < watched.size() && watched[nextWatched_].start < next_) ++nextWatched_;
    if (nextWatched_ == watched.size()) {
      *passed += block_.lineEnds - lineNumber_;
      lineNumber_ = block_.lineEnds;
      next_ = std::max(next_, block_.afterLastEnd);
      return false;
    }
    const WatchedLine& next = watched[nextWatched_++];
    *passed += next.number - lineNumber_;
    lineNumber_ = next.number + 1;
    next_ = next.next;
    *found = next.found;
    *line = line_ = std::string_view(block_.bytes.get() + next.start, next.size);
    return true;
  }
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
  size_t nextWatched_ = 0;  // the first of block_.lines not yet handed out
  size_t lineNumber_ = 0;   // how many lines of the block end before next_
  LineWatch watch_;
  bool sourceEnd_ = false;
  // A line begun in an earlier block, its first kLogLineLength characters.
  std::string carry_;
  bool carrying_ = false;
  std::string_view line_;  // the line handed out last
};

}  // namespace qv::logscan
