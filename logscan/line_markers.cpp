#include "logscan/line_markers.h"

#include <bit>

namespace qv::logscan {

MarkerSet::MarkerSet(std::initializer_list<Marker> markers) : markers_(markers) {
  for (size_t i = 0; i < markers_.size(); ++i) {
    const auto anchor = static_cast<unsigned char>(markers_[i].text[markers_[i].anchor]);
    if (byAnchor_[anchor] == 0) anchors_ += static_cast<char>(anchor);
    byAnchor_[anchor] |= uint32_t{1} << i;
  }
}

uint32_t MarkerSet::Find(std::string_view line, const LineMarks& marks) const {
  uint32_t found = 0;
  marks.ForEach([&](size_t at) {
    for (uint32_t open = byAnchor_[static_cast<unsigned char>(line[at])] & ~found; open != 0;
         open &= open - 1) {
      const int i = std::countr_zero(open);
      const Marker& marker = markers_[static_cast<size_t>(i)];
      if (at < marker.anchor) continue;
      const size_t start = at - marker.anchor;
      if (line.substr(start, marker.text.size()) == marker.text) found |= uint32_t{1} << i;
    }
  });
  return found;
}

}  // namespace qv::logscan
