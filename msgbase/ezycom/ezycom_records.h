// The records of an Ezycom message base: every area has a header file
// and a text file of its own in a group subdirectory of the base
// directory, and three small files in the base directory serve all areas.
//
// Area n (1 to 999) lives in the subdirectory "AREA" + g with
// g = (n - 1) div 100 + 1 (areas 1-100 in AREA1, 101-200 in AREA2, ...):
//   MsgHnnn.BBS  186-byte headers, record k is message k + 1, only appended
//   MsgTnnn.BBS  the texts, appended one after another; a text is its lines,
//                each ended by CR, and one NUL
// nnn is n with leading zeros to three digits. In the base directory:
//   MsgFast.Bbs  8-byte recipient entries, one per message not received
//   MsgExprt.Bbs one byte per area at n - 1: 1 = messages wait for export
//   MsgCount.Bbs one 16-bit counter per area at word n - 1
// The last-read file "LastComb.Bbs" lies in the system directory: for user
// u and area n, the word at u * user record size + 2 * ((n - 1) div 16 + n)
// holds the last-read number plus one (0: none).
//
// Header (little-endian; texts are a length byte, the characters and zero
// bytes up to the capacity):
//     0  2  number of the message this one answers (low 16 bits)
//     2  2  number of the first reply (low 16 bits)
//     4  4  offset of the text in the text file
//     8  4  length of the text, the closing NUL included
//    12  8  destination address: zone, net, node, point
//    20  8  origin address
//    28  2  cost
//    30  1  attributes (kDeleted ... below)
//    31  1  netmail attributes (kKillSent ... below)
//    32  1  extra attributes (written as 0)
//    33  4  date written, DOS packed (time in the low word)
//    37  4  date received: written equal to the date written
//    41 36  recipient, up to 35 characters
//    77 36  sender, up to 35 characters
//   113 73  subject, up to 72 characters
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/message_types.h"

namespace qv::msgbase {

struct EzycomHeader {
  uint16_t replyTo = 0;
  uint16_t firstReply = 0;
  int32_t textStart = 0;
  int32_t textLength = 0;
  NetAddress destAddress;
  NetAddress origAddress;
  uint16_t cost = 0;
  uint8_t attributes = 0;
  uint8_t netAttributes = 0;
  uint8_t extraAttributes = 0;
  int32_t postStamp = 0;
  int32_t receivedStamp = 0;
  std::string toName;
  std::string fromName;
  std::string subject;
};

inline constexpr uint32_t kEzycomHeaderSize = 186;
inline constexpr size_t kEzycomNameCapacity = 35;
inline constexpr size_t kEzycomSubjectCapacity = 72;

// Texts longer than their capacity are cut. A length byte above the
// capacity (a damaged record) is read as the capacity.
void EncodeEzycomHeader(const EzycomHeader& header, uint8_t* bytes);
EzycomHeader DecodeEzycomHeader(const uint8_t* bytes);

struct EzycomFastEntry {
  uint32_t toNameCrc = 0;
  uint16_t areaNumber = 0;
  uint16_t msgNumber = 0;  // low 16 bits
};

inline constexpr uint32_t kEzycomFastEntrySize = 8;

void EncodeEzycomFastEntry(const EzycomFastEntry& entry, uint8_t* bytes);
EzycomFastEntry DecodeEzycomFastEntry(const uint8_t* bytes);

// The files the areas of a group share, in the group's directory.
inline constexpr char kEzycomFastName[] = "MsgFast.Bbs";
inline constexpr char kEzycomExportName[] = "MsgExprt.Bbs";
inline constexpr char kEzycomCountName[] = "MsgCount.Bbs";

// The recipient checksum of "MsgFast.Bbs": the CRC-32 step over the name
// with a-z raised, started at 0xFFFFFFFF and not inverted at the end.
uint32_t EzycomNameCrc(const std::string& name);

}  // namespace qv::msgbase
