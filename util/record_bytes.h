// Fields of records on disk: little-endian words and longs, and texts of a
// length byte and a fixed capacity of characters. Callers pass the address
// of the field inside the record's bytes and keep within the record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace qv::util {

inline void PutWord(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

inline void PutLong(uint8_t* at, uint32_t value) {
  PutWord(at, uint16_t(value));
  PutWord(at + 2, uint16_t(value >> 16));
}

inline uint16_t GetWord(const uint8_t* at) {
  return uint16_t(at[0] | at[1] << 8);
}

inline uint32_t GetLong(const uint8_t* at) {
  return GetWord(at) | uint32_t{GetWord(at + 2)} << 16;
}

// A length byte, the characters (cut to the capacity) and zero bytes up to
// the capacity: capacity + 1 bytes in all. The capacity is at most 255.
inline void PutText(uint8_t* at, size_t capacity, const std::string& text) {
  size_t length = std::min(text.size(), capacity);
  at[0] = uint8_t(length);
  std::memcpy(at + 1, text.data(), length);
  std::memset(at + 1 + length, 0, capacity - length);
}

// A length byte above the capacity reads as a full field.
inline std::string GetText(const uint8_t* at, size_t capacity) {
  size_t length = std::min<size_t>(at[0], capacity);
  return std::string(reinterpret_cast<const char*>(at + 1), length);
}

}  // namespace qv::util
