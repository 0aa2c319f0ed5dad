#include "logscan/line_markers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace qv::logscan {

MarkerSet::MarkerSet(std::initializer_list<Marker> markers) : markers_(markers) {
  if (markers_.size() > 32) throw std::logic_error("MarkerSet: too many markers");
  for (size_t i = 0; i < markers_.size(); ++i) {
    const Marker& marker = markers_[i];
    if (marker.anchor + 1 >= marker.text.size()) {
      throw std::logic_error("MarkerSet: no pair at the anchor of " + std::string(marker.text));
    }
    byAnchor_[static_cast<unsigned char>(marker.text[marker.anchor])] |= uint32_t{1} << i;
    pairs_ += marker.text.substr(marker.anchor, 2);
  }
}

namespace {

// Whether the marker stands in the line with its anchor at `at`. The last
// byte is compared first: it is the one least often shared by a marker
// and the words around its anchor.
bool StandsAt(const Marker& marker, std::string_view line, size_t at) {
  if (at < marker.anchor) return false;
  const size_t start = at - marker.anchor;
  const size_t size = marker.text.size();
  if (line.size() - start < size || line[start + size - 1] != marker.text[size - 1]) {
    return false;
  }
  return std::memcmp(line.data() + start, marker.text.data(), size) == 0;
}

}  // namespace

uint32_t MarkerSet::Find(std::string_view line, const LineMarks& marks) const {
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

uint32_t MarkerSet::Find(std::string_view line) const {
  line = line.substr(0, std::min(line.size(), kLogLineLength));
  LineMarkBits bits{};
  for (size_t at = 0; at < line.size(); ++at) {
    if (byAnchor_[static_cast<unsigned char>(line[at])] != 0) {
      bits[at / 64] |= uint64_t{1} << (at % 64);
    }
  }
  return Find(line, LineMarks(bits.data(), 0, line.size()));
}

}  // namespace qv::logscan
