// The blocks of a mailer log as LogLines takes them: where they come from,
// and each block with the classes of its bytes (the block pass) and the
// lines the scan watches for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "logscan/byte_classes.h"
#include "logscan/line_markers.h"

namespace qv::logscan {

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

// What the lines a main loop watches do to it, so that the block search
// can pass over a line whose doing is undone before anything sees it.
// `effects` gives what a line does from its markers, as bits, 0 for a line
// that does nothing. A bit of `reads` marks a line that reads what the
// scan knows (a request, whose block reports it); each other bit sets one
// part of it, overwriting what an earlier line set there. A line that
// reads sets its own parts first.
struct LineRules {
  uint32_t (*effects)(std::string_view line, uint32_t markers);
  uint32_t reads;
};

// The lines a scan watches for: those that hold one of the markers; under
// rules, those that do something by their markers and by the opening byte
// they may begin with (which the block pass marks too). Without markers,
// none. What Find gives a line is its markers (bit i: marker i of the set)
// or, under rules, what it does; a line is watched when that is not 0.
class LineWatch {
 public:
  LineWatch() = default;
  explicit LineWatch(const MarkerSet& markers) : markers_(&markers), places_(markers.Pairs(), "") {}
  LineWatch(const MarkerSet& markers, char opening, const LineRules& rules)
      : markers_(&markers), rules_(&rules), places_(markers.Pairs(), {&opening, 1}) {}

  // Of a line ReadLine gave, or of a block's line by the marks of its
  // places.
  uint32_t Find(std::string_view line) const {
    return markers_ == nullptr ? 0 : Effects(line, markers_->Find(line));
  }
  uint32_t Find(std::string_view line, const LineMarks& marks) const {
    return markers_ == nullptr ? 0 : Effects(line, markers_->Find(line, marks));
  }
  // The places the block pass marks: the anchor pairs and the opening byte
  // wherever it stands.
  const WatchSet& places() const { return places_; }
  const LineRules* rules() const { return rules_; }

 private:
  uint32_t Effects(std::string_view line, uint32_t markers) const {
    return rules_ == nullptr ? markers : rules_->effects(line, markers);
  }

  const MarkerSet* markers_ = nullptr;
  const LineRules* rules_ = nullptr;
  WatchSet places_{"", ""};
};

// A watched line of a block, all the scan needs to hand it out.
struct WatchedLine {
  uint32_t start;   // where it begins in the block
  uint32_t size;    // its length, cut to kLogLineLength
  uint32_t next;    // where the line after it begins
  uint32_t number;  // how many lines of the block end before it
  uint32_t found;   // what LineWatch::Find gave
};

// A block of the log and the classes of its bytes, per 64 bytes a word:
// bit i of `ends` where byte i ends a line (an LF, or a CR not followed by
// an LF; a CR that ends the block ends its line), of `watched` where a
// watched place begins; and the watched lines that begin at or after
// `linesFrom` (the first line that begins in the block) and end in it,
// under rules only those whose doing a later line of them does not undo.
struct LogBlock {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::vector<uint64_t> ends;
  std::vector<uint64_t> watched;
  std::vector<WatchedLine> lines;
  size_t linesFrom = 0;
  size_t lineEnds = 0;        // how many lines end in the block
  size_t afterLastEnd = 0;    // where the line after the last of them begins
  // The block begins with the LF of a CR LF pair whose CR ended the block
  // before: that LF ends no line.
  bool skippedLf = false;

  void Classify(const LineWatch& watch);
  // Where the line that ends at byte `end` and begins at `start` stops: at
  // the CR of a CR LF pair, else at `end`.
  size_t LineStop(size_t start, size_t end) const {
    const char* at = bytes.get();
    return at[end] == '\n' && end > start && at[end - 1] == '\r' ? end - 1 : end;
  }

 private:
  void FindWatchedLines(const LineWatch& watch);
  void DropOverwrittenLines(uint32_t reads);
  std::vector<uint64_t> crs_;  // the CRs, while `ends` is made
};

}  // namespace qv::logscan
