#include "logscan/block_feed.h"

#include <algorithm>

namespace qv::logscan {

// A CR ends a line unless an LF follows it; a CR that ends the block ends
// its line, and an LF that starts the next block then belongs to it.
void LogBlock::Classify(const LineWatch& watch) {
  const size_t words = (size + 63) / 64;
  crs_.resize(words);
  ends.resize(words);
  watched.resize(words);
  ClassifyBytes(bytes.get(), size, watch.places(), crs_.data(), ends.data(), watched.data());
  // `ends` holds the LFs; word w + 1 is still untouched when word w is done.
  for (size_t word = 0; word < words; ++word) {
    const uint64_t nextLf = word + 1 < words ? ends[word + 1] : 0;
    ends[word] |= crs_[word] & ~((ends[word] >> 1) | (nextLf << 63));
  }
  if (skippedLf && words != 0) ends[0] &= ~uint64_t{1};
  FindWatchedLines(watch);
}

// Only the lines that hold a watched place are looked at. The first piece
// of the block may continue a line of the block before, and the last may
// go on in the next: the scan looks at those lines itself. Counting the
// line ends takes a popcount per watched line: made with the processor's
// instruction where it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("popcnt", "default")]]
#endif
void LogBlock::FindWatchedLines(const LineWatch& watch) {
  lines.clear();
  size_t lastEnd = kNoBit;
  lineEnds = CountSetBits(ends, 0, size, &lastEnd);
  afterLastEnd = lastEnd == kNoBit ? 0 : lastEnd + 1;
  const size_t firstEnd = NextSetBit(ends, 0);
  linesFrom = firstEnd == kNoBit ? size : firstEnd + 1;
  // Line ends counted up to `counted`.
  size_t counted = 0, number = 0;
  for (size_t at = NextSetBit(watched, linesFrom); at != kNoBit;) {
    const size_t end = NextSetBit(ends, at);
    if (end == kNoBit) break;
    const size_t start = LastSetBitBefore(ends, at) + 1;
    const std::string_view line(bytes.get() + start,
                                std::min(LineStop(start, end) - start, kLogLineLength));
    const uint32_t found = watch.Find(line, LineMarks(watched.data(), start, line.size()));
    if (found != 0) {
      size_t unused = 0;
      number += CountSetBits(ends, counted, start, &unused);
      counted = start;
      lines.push_back(WatchedLine{static_cast<uint32_t>(start), static_cast<uint32_t>(line.size()),
                                  static_cast<uint32_t>(end + 1), static_cast<uint32_t>(number),
                                  found});
    }
    at = NextSetBit(watched, end + 1);
  }
  if (watch.rules() != nullptr) DropOverwrittenLines(watch.rules()->reads);
}

// From the last line back, the parts that later lines set again before
// anything reads them: a line that sets only such parts is passed over. A
// line that reads (a request) is kept and starts afresh with its own
// parts. Nothing that reads can stand between a line passed over and the
// line that undoes it unseen: the lines a request reads past without
// looking at them come right after its own line, and the lines the scan
// reads itself (begun in an earlier block or going on into the next) stand
// at the block's edges.
void LogBlock::DropOverwrittenLines(uint32_t reads) {
  uint32_t overwritten = 0;
  size_t kept = lines.size();
  for (size_t i = lines.size(); i-- > 0;) {
    const uint32_t does = lines[i].found;
    if ((does & reads) != 0) {
      overwritten = 0;
    } else if ((does & ~overwritten) == 0) {
      continue;
    }
    overwritten |= does & ~reads;
    lines[--kept] = lines[i];
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
}

}  // namespace qv::logscan
