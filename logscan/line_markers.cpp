/*
 * Builds the anchor lookup of a MarkerSet and searches a lone line by marking its anchor bytes in
 * a local bitmap for the inline Find.
 */
#include "logscan/line_markers.h"

#include <algorithm>
#include <stdexcept>

namespace qv::logscan {

MarkerSet::MarkerSet(std::initializer_list<Marker> markers) : markers_(markers) {
  // Find reports each marker as a bit of a uint32_t.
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

uint32_t MarkerSet::Find(std::string_view line) const {
  // At most 255 bytes remain, so every position fits the four words.
  line = line.substr(0, std::min(line.size(), kLogLineLength));
  std::array<uint64_t, (kLogLineLength + 63) / 64> bits{};
  for (size_t at = 0; at < line.size(); ++at) {
    // Marks more places than the pairs would; StandsAt rejects the extra ones.
    if (byAnchor_[static_cast<unsigned char>(line[at])] != 0) {
      bits[at / 64] |= uint64_t{1} << (at % 64);
    }
  }
  return Find(line, LineMarks(bits.data(), 0, line.size()));
}

}  // namespace qv::logscan
