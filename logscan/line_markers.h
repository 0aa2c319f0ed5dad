// The marker texts a scan looks for in a line, compared only where the
// line holds one of their anchor bytes (LineMarks), so that a line holding
// none of them costs no comparison at all.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv::logscan {

// Longest line a scanner sees; the rest of a longer line is dropped.
inline constexpr size_t kLogLineLength = 255;

// The positions of one line (0-based) where a watched place begins: bits
// [from, from + size) of a bitmap of 64 bits a word, which the marks only
// look at, so that making them costs nothing.
class LineMarks {
 public:
  LineMarks(const uint64_t* bitmap, size_t from, size_t size)
      : bitmap_(bitmap), from_(from), size_(size) {}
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

// text[anchor] and the byte after it are the pair watched for. Any such
// pair of the text finds the same lines; one that ordinary lines seldom
// hold makes fewer comparisons.
struct Marker {
  std::string_view text;
  size_t anchor;
};

class MarkerSet {
 public:
  // At most 32 markers, each anchored before its last byte (else it
  // throws std::logic_error).
  MarkerSet(std::initializer_list<Marker> markers);
  // Every marker's anchor pair, two bytes each (for the block pass).
  const std::string& Pairs() const { return pairs_; }
  // Bit i set when marker i occurs in the line. `marks` holds at least
  // every position of the line where an anchor pair stands. Inline: the
  // search of a block calls it for every line that holds a mark.
  uint32_t Find(std::string_view line, const LineMarks& marks) const {
    uint32_t found = 0;
    marks.ForEach([&](size_t at) {
      for (uint32_t open = byAnchor_[static_cast<unsigned char>(line[at])] & ~found; open != 0;
           open &= open - 1) {
        const int i = std::countr_zero(open);
        if (StandsAt(markers_[static_cast<size_t>(i)], line, at)) found |= uint32_t{1} << i;
      }
    });
    return found;
  }
  // The same, marking every anchor byte of the line itself (a line that
  // spans two blocks).
  uint32_t Find(std::string_view line) const;

 private:
  // Whether the marker stands in the line with its anchor at `at`. The
  // last byte is compared first: it is the one least often shared by a
  // marker and the words around its anchor.
  static bool StandsAt(const Marker& marker, std::string_view line, size_t at) {
    if (at < marker.anchor) return false;
    const size_t start = at - marker.anchor;
    const size_t size = marker.text.size();
    if (line.size() - start < size || line[start + size - 1] != marker.text[size - 1]) {
      return false;
    }
    return std::memcmp(line.data() + start, marker.text.data(), size) == 0;
  }

  std::vector<Marker> markers_;
  std::array<uint32_t, 256> byAnchor_{};  // the markers each byte anchors
  std::string pairs_;
};

}  // namespace qv::logscan
