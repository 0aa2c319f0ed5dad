/*
 * Marks every CR, LF and watched place of a block as one bit per byte in three bitmaps. A WatchSet
 * is built first, spreading its pairs and single bytes over the eight bits of its table entries.
 * ClassifyBytes then picks a chunk classifier to suit the processor and gives it to ClassifyWith,
 * which runs it over the block and once more over a padded copy of the tail. Both classifiers thus
 * see only full chunks and fill one word of each output per chunk.
 */
#include "logscan/byte_classes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_AVX2_CLASSES 1
#endif

namespace qv::logscan {

namespace {

constexpr size_t kChunk = 64;
// Bit 7 belongs to the single bytes; bits 0 to 6 are left for the pairs.
constexpr uint8_t kSingleGroup = 1 << 7;
constexpr size_t kPairGroups = 7;

// Each chunk is read with the byte after it, which must exist.
using ChunkClassifier = void (*)(const char* bytes, size_t chunks, const WatchSet& watched,
                                 uint64_t* cr, uint64_t* lf, uint64_t* marked);

void ClassifyChunksOneByOne(const char* bytes, size_t chunks, const WatchSet& watched,
                            uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes + chunk * kChunk);
    uint64_t crBits = 0, lfBits = 0, inBits = 0;
    for (size_t i = 0; i < kChunk; ++i) {
      // Widened before the shift, since i goes up to 63.
      crBits |= uint64_t{at[i] == '\r'} << i;
      lfBits |= uint64_t{at[i] == '\n'} << i;
      // At i = 63 this reads the byte after the chunk.
      inBits |= uint64_t{watched.Holds(at[i], at[i + 1])} << i;
    }
    cr[chunk] = crBits;
    lf[chunk] = lfBits;
    marked[chunk] = inBits;
  }
}

#if defined(QV_AVX2_CLASSES)
#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 __m256i Table(const std::array<uint8_t, 16>& table) {
  const auto* entries = reinterpret_cast<const __m128i*>(table.data());
  // The aligned load relies on the alignas(16) of the tables. Both 128-bit lanes get a copy
  // because the shuffle looks up within its own lane.
  return _mm256_broadcastsi128_si256(_mm_load_si128(entries));
}

// The groups of the table entries of each byte's low and high half.
QV_AVX2 __m256i Groups(__m256i v, __m256i lowTable, __m256i highTable) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // The shift works on 16-bit units and drags in bits of the neighbouring byte, which the mask
  // removes. Byte 0x4A looks up entry 10 of the low table and entry 4 of the high one.
  return _mm256_and_si256(
      _mm256_shuffle_epi8(lowTable, _mm256_and_si256(v, nibble)),
      _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

QV_AVX2 uint64_t Bits(__m256i v) {
  // Going through uint32_t keeps a set bit 31 from being sign-extended into the upper half of the
  // word.
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))};
}

// 32 bytes at a time; each half of a byte is looked up in its table
// (vpshufb), so the cost is the same however many places are watched.
QV_AVX2 void ClassifyChunksAvx2(const char* bytes, size_t chunks, const WatchSet& watched,
                                uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  const __m256i firstLow = Table(watched.firstLow), firstHigh = Table(watched.firstHigh);
  const __m256i secondLow = Table(watched.secondLow), secondHigh = Table(watched.secondHigh);
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    uint64_t crBits = 0, lfBits = 0, inBits = 0;
    for (int half = 0; half < 2; ++half) {
      const char* at = bytes + chunk * kChunk + 32 * half;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
      const __m256i groups = _mm256_and_si256(Groups(v, firstLow, firstHigh),
                                              Groups(next, secondLow, secondHigh));
      const int shift = 32 * half;
      crBits |= Bits(_mm256_cmpeq_epi8(v, crs)) << shift;
      lfBits |= Bits(_mm256_cmpeq_epi8(v, lfs)) << shift;
      // The comparison finds the places without a shared group, so it is inverted. The inversion
      // also sets the upper 32 bits, which must be cleared or the first half would mark all of the
      // second.
      inBits |= (~Bits(_mm256_cmpeq_epi8(groups, zero)) & 0xFFFFFFFFu) << shift;
    }
    cr[chunk] = crBits;
    lf[chunk] = lfBits;
    marked[chunk] = inBits;
  }
}
#endif

// The chunks that have a byte after them in place; the last one from a
// copy padded with NULs, its bits past the end cleared.
void ClassifyWith(ChunkClassifier classify, const char* bytes, size_t size,
                  const WatchSet& watched, uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  // Nothing is written for an empty block; size - 1 below would wrap.
  if (size == 0) return;
  // Leaves 1 to 64 bytes for the copy: size 64 gives 0 chunks in place and a rest of 64, size 65
  // gives 1 and 1.
  const size_t inPlace = (size - 1) / kChunk;
  classify(bytes, inPlace, watched, cr, lf, marked);
  const size_t rest = size - inPlace * kChunk;
  // Two chunks long, so that a full rest of 64 still has a NUL after it.
  char last[2 * kChunk] = {};
  std::memcpy(last, bytes + inPlace * kChunk, rest);
  classify(last, 1, watched, cr + inPlace, lf + inPlace, marked + inPlace);
  // A shift by 64 is undefined, hence the separate case; a rest of 3 gives binary 111.
  const uint64_t inside = rest == kChunk ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
  cr[inPlace] &= inside;
  lf[inPlace] &= inside;
  marked[inPlace] &= inside;
}

}  // namespace

WatchSet::WatchSet(std::string_view pairs, std::string_view singles) {
  std::vector<std::string_view> distinct;  // a pair seen before keeps its group
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::string_view pair = pairs.substr(i, 2);
    // An index equal to the size means a new pair. The eighth distinct pair has index 7 and shares
    // group 0 with the first.
    size_t index = std::find(distinct.begin(), distinct.end(), pair) - distinct.begin();
    if (index == distinct.size()) distinct.push_back(pair);
    const auto group = static_cast<uint8_t>(1u << (index % kPairGroups));
    Add(group, static_cast<unsigned char>(pair[0]));
    const auto next = static_cast<unsigned char>(pair[1]);
    secondLow[next & 15] |= group;
    secondHigh[next >> 4] |= group;
  }
  for (char byte : singles) Add(kSingleGroup, static_cast<unsigned char>(byte));
  if (!singles.empty()) {
    // Whatever byte follows a single one must pass, so its group goes into every entry for the
    // second byte.
    for (size_t half = 0; half < 16; ++half) {
      secondLow[half] |= kSingleGroup;
      secondHigh[half] |= kSingleGroup;
    }
  }
}

// Fills only the tables of the first byte. 0x2B sets entries 11 and 2; adding 0x41 to the same
// group sets 1 and 4, so 0x21 and 0x4B match as well.
void WatchSet::Add(uint8_t group, unsigned char byte) {
  firstLow[byte & 15] |= group;
  firstHigh[byte >> 4] |= group;
}

void ClassifyBytes(const char* bytes, size_t size, const WatchSet& watched, uint64_t* cr,
                   uint64_t* lf, uint64_t* marked) {
#if defined(QV_AVX2_CLASSES)
  // The processor is asked once, on the first call.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return ClassifyWith(ClassifyChunksAvx2, bytes, size, watched, cr, lf, marked);
#endif
  ClassifyWith(ClassifyChunksOneByOne, bytes, size, watched, cr, lf, marked);
}

void ClassifyBytesOneByOne(const char* bytes, size_t size, const WatchSet& watched,
                           uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  ClassifyWith(ClassifyChunksOneByOne, bytes, size, watched, cr, lf, marked);
}

}  // namespace qv::logscan
