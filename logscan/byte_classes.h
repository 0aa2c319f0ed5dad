// The one pass over a block of the log that LogLines is built on: where the
// CRs, the LFs and the watched bytes stand, as bitmaps of 64 bytes a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace qv::logscan
