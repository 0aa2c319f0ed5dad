// The values both message-base interfaces speak in: addresses, mail
// types, the codes of the message layer itself and the file a failure was
// met on.
#pragma once

#include <cstdint>
#include <string>

namespace qv::msgbase {

// A FidoNet address; point 0 means the address is not a point.
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

inline constexpr char kCarriageReturn = 13;
inline constexpr char kSoftCarriageReturn = static_cast<char>(0x8D);
inline constexpr uint16_t kMailNormal = 0;
inline constexpr uint16_t kMailEcho = 1;
inline constexpr uint16_t kMailNet = 2;

// Result codes of the message layer itself.
inline constexpr uint16_t kNoMemory = 8800;      // a buffer could not be had
inline constexpr uint16_t kNoFileToRead = 8888;  // a file to read is missing
inline constexpr uint16_t kRepairUnsure = 8803;  // a repair would not be sure: nothing changed

inline constexpr uint32_t kNoTextLimit = 0xFFFFFFFFu;

// One thing a consistency walk found wrong in a base: the message (its
// number; 0 for the base as a whole), the file (its DOS path) and what is
// wrong, in words a sysop reads.
struct AreaProblem {
  int32_t number = 0;
  std::string file;
  std::string text;
  friend bool operator==(const AreaProblem&, const AreaProblem&) = default;
};

// A failure the file layer gave an area: the file (its DOS path, a
// directory with a separator at its end) and the code. No name: none.
struct FileFailure {
  std::string name;
  uint16_t code = 0;
};

}  // namespace qv::msgbase
