#include "logscan/byte_classes.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_AVX2_CLASSES 1
#endif

namespace qv::logscan {

namespace {

constexpr size_t kChunk = 64;

using ChunkClassifier = void (*)(const char* bytes, size_t chunks, const ByteSet& watched,
                                 uint64_t* cr, uint64_t* lf, uint64_t* marked);

void ClassifyChunksOneByOne(const char* bytes, size_t chunks, const ByteSet& watched,
                            uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    uint64_t crBits = 0, lfBits = 0, inBits = 0;
    for (size_t i = 0; i < kChunk; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[chunk * kChunk + i]);
      crBits |= uint64_t{byte == '\r'} << i;
      lfBits |= uint64_t{byte == '\n'} << i;
      inBits |= uint64_t{watched.Holds(byte)} << i;
    }
    cr[chunk] = crBits;
    lf[chunk] = lfBits;
    marked[chunk] = inBits;
  }
}

#if defined(QV_AVX2_CLASSES)
// 32 bytes at a time; the set test looks up each half of every byte in its
// table (vpshufb), so it costs the same however many bytes are watched.
__attribute__((target("avx2"))) void ClassifyChunksAvx2(
    const char* bytes, size_t chunks, const ByteSet& watched, uint64_t* cr, uint64_t* lf,
    uint64_t* marked) {
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(watched.low.data())));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(watched.high.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  for (size_t chunk = 0; chunk < chunks; ++chunk) {
    uint64_t crBits = 0, lfBits = 0, inBits = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(bytes + chunk * kChunk + 32 * half));
      const __m256i groups = _mm256_and_si256(
          _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble)),
          _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
      const int shift = 32 * half;
      crBits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, crs)))}
                << shift;
      lfBits |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lfs)))}
                << shift;
      inBits |= uint64_t{~static_cast<uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, zero)))}
                << shift;
    }
    cr[chunk] = crBits;
    lf[chunk] = lfBits;
    marked[chunk] = inBits;
  }
}
#endif

// The whole chunks in place, the last part from a copy padded with NULs,
// its bits past the end cleared (a NUL may be watched).
void ClassifyWith(ChunkClassifier classify, const char* bytes, size_t size,
                  const ByteSet& watched, uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  const size_t whole = size / kChunk;
  classify(bytes, whole, watched, cr, lf, marked);
  const size_t rest = size % kChunk;
  if (rest == 0) return;
  char tail[kChunk] = {};
  std::memcpy(tail, bytes + whole * kChunk, rest);
  classify(tail, 1, watched, cr + whole, lf + whole, marked + whole);
  const uint64_t inside = (uint64_t{1} << rest) - 1;
  cr[whole] &= inside;
  lf[whole] &= inside;
  marked[whole] &= inside;
}

}  // namespace

ByteSet::ByteSet(std::string_view bytes) {
  std::array<int, 16> groupOfHigh;
  groupOfHigh.fill(-1);
  int groups = 0;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    int& group = groupOfHigh[byte >> 4];
    if (group < 0) group = groups++ % 8;
    const auto bit = static_cast<uint8_t>(1u << group);
    low[byte & 15] |= bit;
    high[byte >> 4] |= bit;
  }
}

void ClassifyBytes(const char* bytes, size_t size, const ByteSet& watched, uint64_t* cr,
                   uint64_t* lf, uint64_t* marked) {
#if defined(QV_AVX2_CLASSES)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return ClassifyWith(ClassifyChunksAvx2, bytes, size, watched, cr, lf, marked);
#endif
  ClassifyWith(ClassifyChunksOneByOne, bytes, size, watched, cr, lf, marked);
}

void ClassifyBytesOneByOne(const char* bytes, size_t size, const ByteSet& watched,
                           uint64_t* cr, uint64_t* lf, uint64_t* marked) {
  ClassifyWith(ClassifyChunksOneByOne, bytes, size, watched, cr, lf, marked);
}

}  // namespace qv::logscan
