// The records of a JAM message base, each encoded field by field at its
// offset, little-endian; the name checksum and the times.
//
// A JAM message base is four files that share a base path and differ by
// extension.
//   .JHR  a 1024-byte base header, then message headers, each a 76-byte
//         fixed part followed by its subfields; headers are only appended
//   .JDT  the message texts, appended one after another; lines end in CR
//   .JDX  8-byte index records; record i belongs to message number
//         baseNumber + i and gives the header's offset in .JHR
//   .JLR  16-byte last-read records
// All numbers are little-endian; texts inside the files are raw bytes
// without terminator or length prefix.
//
// Base header:                      Message header (fixed part):
//    0  4  "JAM" and a zero byte       0  4  "JAM" and a zero byte
//    4  4  createdTime                 4  2  revision (1)
//    8  4  modCounter (+1 on every     6  2  reserved
//          message written/deleted)    8  4  subfieldLength
//   12  4  activeCount                12  4  timesRead
//   16  4  passwordCrc (none: ~0)     16  4  msgIdCrc (none: ~0)
//   20  4  baseNumber                 20  4  replyIdCrc (none: ~0)
//   24 1000 reserved, kept as read    24  4  replyTo
//                                     28  4  firstReply
// Subfield: kind (2), kindHigh (2,    32  4  nextReply
// 0), dataLength (4), the data;       36  4  writtenTime
// no padding between subfields.       40  4  receivedTime
//                                     44  4  processedTime
// Index record:                       48  4  messageNumber
//    0  4  toNameCrc (~0: deleted     52  4  attributes
//          or unused entry)           56  4  attributes2
//    4  4  headerOffset (negative:    60  4  textOffset in .JDT
//          unused entry)              64  4  textLength
//                                     68  4  passwordCrc (none: ~0)
// Last-read record: userCrc, userId,  72  4  cost
// lastRead, highRead (4 each).
//
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/support.h"

namespace qv::msgbase {

inline constexpr uint32_t kJamSignature = 0x004D414Au;  // "JAM\0"
// "No checksum": no password, no identifier, a deleted index entry.
inline constexpr uint32_t kJamNoCrc = 0xFFFFFFFFu;

// Seconds since 1970-01-01 00:00:00 of the local clock; no time zone is
// applied anywhere. Read as unsigned, so that dates from 2038 to 2106 (the
// two-digit years 38 to 79 of the date texts among them) come back right.
using JamTime = uint32_t;

struct JamBaseHeader {
  uint32_t signature = 0;
  JamTime createdTime = 0;
  uint32_t modCounter = 0;
  uint32_t activeCount = 0;
  uint32_t passwordCrc = 0;
  uint32_t baseNumber = 0;
  std::array<uint8_t, 1000> reserved{};
};
inline constexpr uint32_t kJamBaseHeaderSize = 1024;
void EncodeJamBaseHeader(const JamBaseHeader& header, uint8_t* bytes);
JamBaseHeader DecodeJamBaseHeader(const uint8_t* bytes);

struct JamMessageHeader {
  uint32_t signature = 0;
  uint16_t revision = 0;
  uint16_t reserved = 0;
  uint32_t subfieldLength = 0;
  uint32_t timesRead = 0;
  uint32_t msgIdCrc = 0;
  uint32_t replyIdCrc = 0;
  uint32_t replyTo = 0;
  uint32_t firstReply = 0;
  uint32_t nextReply = 0;
  JamTime writtenTime = 0;
  JamTime receivedTime = 0;
  JamTime processedTime = 0;
  uint32_t messageNumber = 0;
  uint32_t attributes = 0;
  uint32_t attributes2 = 0;
  uint32_t textOffset = 0;
  uint32_t textLength = 0;
  uint32_t passwordCrc = 0;
  uint32_t cost = 0;
};
inline constexpr uint32_t kJamMessageHeaderSize = 76;
void EncodeJamMessageHeader(const JamMessageHeader& header, uint8_t* bytes);
JamMessageHeader DecodeJamMessageHeader(const uint8_t* bytes);

// The 8 bytes in front of a subfield's data.
inline constexpr uint32_t kJamSubfieldHeadSize = 8;
// Room for subfields behind one header: a header and all its subfields are
// read and written with one call.
inline constexpr uint32_t kJamSubfieldCapacity = 4000;

// The head of a subfield of this kind and data length (kindHigh 0).
void EncodeJamSubfieldHead(uint16_t kind, uint32_t dataLength, uint8_t* bytes);
// The subfield at *pos of the size bytes of subfields; *pos moves past it.
// False at the end, and for a subfield that does not lie wholly inside the
// size bytes (a damaged header): that ends every walk.
bool NextJamSubfield(const uint8_t* bytes, uint32_t size, uint32_t* pos,
                     uint16_t* kind, std::string_view* data);

struct JamIndexRecord {
  uint32_t toNameCrc = 0;
  int32_t headerOffset = 0;
};
inline constexpr uint32_t kJamIndexRecordSize = 8;
void EncodeJamIndexRecord(const JamIndexRecord& record, uint8_t* bytes);
JamIndexRecord DecodeJamIndexRecord(const uint8_t* bytes);

struct JamLastReadRecord {
  uint32_t userCrc = 0;
  uint32_t userId = 0;
  int32_t lastRead = 0;
  int32_t highRead = 0;
};
inline constexpr uint32_t kJamLastReadRecordSize = 16;
void EncodeJamLastReadRecord(const JamLastReadRecord& record, uint8_t* bytes);
JamLastReadRecord DecodeJamLastReadRecord(const uint8_t* bytes);

// The checksum of names and identifiers: the reflected CRC-32 over the
// bytes with A-Z lowered, started at 0xFFFFFFFF and not inverted at the
// end. The empty text gives 0xFFFFFFFF.
uint32_t JamNameCrc(const std::string& text);

// --- Times

// Wraps modulo 2^32 outside 1970 to 2106.
JamTime JamTimeFromDateTime(const DateTimeRecord& dateTime);
DateTimeRecord DateTimeFromJamTime(JamTime seconds);
JamTime JamTimeFromPacked(int32_t stamp);

}  // namespace qv::msgbase
