// The marker texts a scan looks for in a line, compared only where the
// line holds one of their anchor bytes (LineMarks), so that a line holding
// none of them costs no comparison at all.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "logscan/log_lines.h"

namespace qv::logscan {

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
  // Every marker's anchor pair, two bytes each (LogLines::Watch).
  const std::string& Pairs() const { return pairs_; }
  // Bit i set when marker i occurs in the line. `marks` holds at least
  // every position of the line where an anchor pair stands.
  uint32_t Find(std::string_view line, const LineMarks& marks) const;
  // The same, marking every anchor byte of the line itself.
  uint32_t Find(std::string_view line) const;

 private:
  std::vector<Marker> markers_;
  std::array<uint32_t, 256> byAnchor_{};  // the markers each byte anchors
  std::string pairs_;
};

}  // namespace qv::logscan
