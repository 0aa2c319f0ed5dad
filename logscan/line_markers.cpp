#include "logscan/line_markers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::logscan {

MarkerSet::MarkerSet(std::initializer_list<Marker> markers) : markers_(markers) {
  for (size_t i = 0; i < markers_.size(); ++i) {
    const auto anchor = static_cast<unsigned char>(markers_[i].text[markers_[i].anchor]);
    if (byAnchor_[anchor] == 0) anchors_ += static_cast<char>(anchor);
    byAnchor_[anchor] |= uint32_t{1} << i;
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
  LineMarks marks;
#if defined(__SSE2__)
  __m128i anchors[32];
  for (size_t k = 0; k < anchors_.size(); ++k) anchors[k] = _mm_set1_epi8(anchors_[k]);
  for (size_t at = 0; at < line.size(); at += 16) {
    __m128i v;
    if (line.size() - at >= 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    } else {
      char chunk[16] = {};  // NUL is no anchor
      std::memcpy(chunk, line.data() + at, line.size() - at);
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
    }
    __m128i hit = _mm_setzero_si128();
    for (size_t k = 0; k < anchors_.size(); ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, anchors[k]));
    const auto bits = static_cast<uint16_t>(_mm_movemask_epi8(hit));
    if (bits != 0) marks.SetWord(at / 64, marks.Word(at / 64) | uint64_t{bits} << (at % 64));
  }
#else
  for (size_t at = 0; at < line.size(); ++at) {
    if (byAnchor_[static_cast<unsigned char>(line[at])] != 0) marks.Set(at);
  }
#endif
  return Find(line, marks);
}

}  // namespace qv::logscan
