// Little-endian fields in the bytes of a file, for tests that read and
// build records by their own offsets, apart from the code under test. An
// offset outside the bytes throws std::out_of_range.
#pragma once

#include <cstdint>
#include <string>

namespace qv::test {

inline uint16_t Le16(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes.at(at)) | uint8_t(bytes.at(at + 1)) << 8);
}

inline uint32_t Le32(const std::string& bytes, size_t at) {
  return Le16(bytes, at) | uint32_t{Le16(bytes, at + 2)} << 16;
}

inline void PutLe16(std::string& bytes, size_t at, uint16_t value) {
  bytes.at(at) = char(value & 0xFF);
  bytes.at(at + 1) = char(value >> 8);
}

inline void PutLe32(std::string& bytes, size_t at, uint32_t value) {
  PutLe16(bytes, at, uint16_t(value));
  PutLe16(bytes, at + 2, uint16_t(value >> 16));
}

}  // namespace qv::test
