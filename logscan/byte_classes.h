// The one pass over a block of the log that LogLines is built on: where the
// CRs, the LFs and the watched bytes stand, as bitmaps of 64 bytes a word.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::logscan {

// The places a scan watches for: pairs of bytes (a byte and the one after
// it) and single bytes (whatever follows them). They are kept as the tables
// of the block pass, which looks up each half of a byte and of the byte
// after it and sees the place watched when all four lookups share a group
// (a bit). The single bytes have the last group, and the pairs share the
// other seven: up to seven pairs, and single bytes that share their high
// half, are found exactly; with more, some other places are found too.
class WatchSet {
 public:
  // `pairs` holds two bytes per pair.
  WatchSet(std::string_view pairs, std::string_view singles);
  bool Holds(unsigned char byte, unsigned char next) const {
    return (firstLow[byte & 15] & firstHigh[byte >> 4] & secondLow[next & 15] &
            secondHigh[next >> 4]) != 0;
  }

  alignas(16) std::array<uint8_t, 16> firstLow{};
  alignas(16) std::array<uint8_t, 16> firstHigh{};
  alignas(16) std::array<uint8_t, 16> secondLow{};
  alignas(16) std::array<uint8_t, 16> secondHigh{};

 private:
  void Add(uint8_t group, unsigned char byte);
};

// Bit i of word w of each output set where byte 64 w + i of `bytes` is a
// CR, an LF, or a watched place (the byte after the last counts as a NUL).
// Each output holds (size + 63) / 64 words; the bits past `size` are 0.
// Uses the processor's widest vectors.
void ClassifyBytes(const char* bytes, size_t size, const WatchSet& watched,
                   uint64_t* cr, uint64_t* lf, uint64_t* marked);
// The same one byte at a time, for processors without those vectors (and
// for the tests, which check that both agree).
void ClassifyBytesOneByOne(const char* bytes, size_t size, const WatchSet& watched,
                           uint64_t* cr, uint64_t* lf, uint64_t* marked);

// No bit (NextSetBit, LastSetBitBefore).
inline constexpr size_t kNoBit = static_cast<size_t>(-1);

// The first set bit of a bitmap at or after `from`; kNoBit when none.
inline size_t NextSetBit(const std::vector<uint64_t>& bitmap, size_t from) {
  size_t word = from / 64;
  if (word >= bitmap.size()) return kNoBit;
  uint64_t bits = bitmap[word] & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word == bitmap.size()) return kNoBit;
    bits = bitmap[word];
  }
  return word * 64 + static_cast<size_t>(std::countr_zero(bits));
}

// The last set bit before `to` (which is inside the bitmap); kNoBit when
// none.
inline size_t LastSetBitBefore(const std::vector<uint64_t>& bitmap, size_t to) {
  size_t word = to / 64;
  uint64_t bits = to % 64 == 0 ? 0 : bitmap[word] & ((uint64_t{1} << (to % 64)) - 1);
  while (bits == 0) {
    if (word == 0) return kNoBit;
    bits = bitmap[--word];
  }
  return word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
}

// The set bits in [from, to), and the last of them into *last (untouched
// when there is none).
inline uint64_t CountSetBits(const std::vector<uint64_t>& bitmap, size_t from, size_t to,
                             size_t* last) {
  uint64_t count = 0;
  for (size_t word = from / 64; word * 64 < to; ++word) {
    uint64_t bits = bitmap[word];
    if (word == from / 64) bits &= ~uint64_t{0} << (from % 64);
    if (to - word * 64 < 64) bits &= (uint64_t{1} << (to - word * 64)) - 1;
    if (bits == 0) continue;
    count += static_cast<uint64_t>(std::popcount(bits));
    *last = word * 64 + 63 - static_cast<size_t>(std::countl_zero(bits));
  }
  return count;
}

}  // namespace qv::logscan
