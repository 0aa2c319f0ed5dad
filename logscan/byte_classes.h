// The one pass over a block of the log that LogLines is built on: where the
// CRs, the LFs and the watched bytes stand, as bitmaps of 64 bytes a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::logscan {

// A set of bytes, as two 16-entry tables of bit groups: byte b is in the
// set when low[b & 15] & high[b >> 4] is not 0. The bytes that share a high
// half share a group, so a set of at most 8 such halves is exact; with more
// the groups are shared and some bytes outside the set test as inside.
struct ByteSet {
  explicit ByteSet(std::string_view bytes);
  bool Holds(unsigned char byte) const { return (low[byte & 15] & high[byte >> 4]) != 0; }

  alignas(16) std::array<uint8_t, 16> low{};
  alignas(16) std::array<uint8_t, 16> high{};
};

// Bit i of word w of each output set where byte 64 w + i of `bytes` is a
// CR, an LF, or in `watched`. Each output holds (size + 63) / 64 words;
// the bits past `size` are 0. Uses the processor's widest vectors.
void ClassifyBytes(const char* bytes, size_t size, const ByteSet& watched,
                   uint64_t* cr, uint64_t* lf, uint64_t* marked);
// The same one byte at a time, for processors without those vectors (and
// for the tests, which check that both agree).
void ClassifyBytesOneByOne(const char* bytes, size_t size, const ByteSet& watched,
                           uint64_t* cr, uint64_t* lf, uint64_t* marked);

}  // namespace qv::logscan
