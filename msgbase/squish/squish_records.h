// The records of a Squish base, each encoded field by field at its offset,
// little-endian.
//
// ".SQD" is a base header followed by frames. Every frame is a frame header
// and frameLength bytes; a message frame holds a message header, then
// controlLength bytes of control information, then the text. Message frames
// form one doubly linked chain in message order, free frames another.
// ".SQI" holds one index record per message, in message order. ".SQL" is
// an array of 32-bit last-read values, user n at byte 4 * n.
//
// Base header (its stored length is baseLength, 256 when this module
// creates it, at most 356; bytes past the fields are kept as read):
//     0  2 baseLength        2  2 reserved          4  4 messageCount
//     8  4 highMessage      12  4 keepFirst        16  4 highWater
//    20  4 nextUid          24 80 baseName (NUL-terminated)
//   104  4 firstFrame      108  4 lastFrame       112  4 firstFree
//   116  4 lastFree        120  4 endOfData       124  4 maxMessages
//   128  2 keepDays        130  2 frameHeaderSize 132.. reserved
// Frame header (28 bytes):
//     0  4 frameId (0xAFAE4453)   4  4 nextFrame    8  4 prevFrame
//    12  4 frameLength           16  4 messageLength (238 + control + text)
//    20  4 controlLength         24  2 frameType (0 message, 1 free)
//    26  2 reserved
// Message header (238 bytes):
//     0  4 attributes        4 36 fromName         40 36 toName
//    76 72 subject         148  8 origAddress     156  8 destAddress
//   164  4 written (DOS date word, then DOS time word)
//   168  4 arrived (the same)                      172  2 reserved
//   174  4 replyTo         178 36 replies (nine)  214  4 umsgid
//   218 20 ftscDate ("DD Mon YY  HH:MM:00" and a NUL)
// Index record (12 bytes):
//     0  4 frameOffset       4  4 uid              8  4 toNameHash
//   An unused record (free room behind the records in use) is
//   00000000 ffffffff ffffffff.
// Last-read record (4 bytes): the value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "msgbase/message_area.h"

namespace qv::msgbase {

inline constexpr uint16_t kSquishCreatedBaseLength = 256;
inline constexpr uint16_t kSquishMaxBaseLength = 356;
// A stored header must at least reach the end of frameHeaderSize.
inline constexpr uint16_t kSquishMinBaseLength = 132;
inline constexpr uint16_t kSquishFrameHeaderLength = 28;
inline constexpr uint16_t kSquishMessageHeaderLength = 238;
inline constexpr uint16_t kSquishIndexRecordLength = 12;
inline constexpr uint16_t kSquishLastReadLength = 4;
inline constexpr uint32_t kSquishFrameId = 0xAFAE4453u;
inline constexpr uint16_t kSquishMessageFrame = 0;
inline constexpr uint16_t kSquishFreeFrame = 1;

// Attribute bits of the message header.
inline constexpr uint32_t kSquishPrivate = 0x00000001;
inline constexpr uint32_t kSquishCrash = 0x00000002;
inline constexpr uint32_t kSquishReceived = 0x00000004;
inline constexpr uint32_t kSquishSent = 0x00000008;
inline constexpr uint32_t kSquishFileAttach = 0x00000010;
inline constexpr uint32_t kSquishKillSent = 0x00000080;
inline constexpr uint32_t kSquishLocal = 0x00000100;
inline constexpr uint32_t kSquishFreq = 0x00000800;
inline constexpr uint32_t kSquishReceiptRequest = 0x00001000;
inline constexpr uint32_t kSquishIsReceipt = 0x00002000;
inline constexpr uint32_t kSquishConfirmRequest = 0x00004000;
inline constexpr uint32_t kSquishScanned = 0x00010000;  // not to be exported
inline constexpr uint32_t kSquishUidValid = 0x00020000;  // umsgid holds the uid

using SquishBaseBytes = std::array<uint8_t, kSquishMaxBaseLength>;
using SquishFrameBytes = std::array<uint8_t, kSquishFrameHeaderLength>;
using SquishMessageBytes = std::array<uint8_t, kSquishMessageHeaderLength>;
using SquishIndexBytes = std::array<uint8_t, kSquishIndexRecordLength>;

struct SquishBaseHeader {
  static constexpr size_t kBaseNameSize = 80;
  static constexpr size_t kFieldsEnd = 132;

  uint16_t baseLength = 0;
  uint16_t reserved = 0;
  uint32_t messageCount = 0;
  uint32_t highMessage = 0;
  uint32_t keepFirst = 0;
  uint32_t highWater = 0;
  uint32_t nextUid = 0;
  std::array<uint8_t, kBaseNameSize> baseName{};
  uint32_t firstFrame = 0;
  uint32_t lastFrame = 0;
  uint32_t firstFree = 0;
  uint32_t lastFree = 0;
  uint32_t endOfData = 0;
  uint32_t maxMessages = 0;
  uint16_t keepDays = 0;
  uint16_t frameHeaderSize = 0;
  // Bytes 132 to 355: the reserved rest of a 256-byte header and whatever
  // a longer one carries, kept as read.
  std::array<uint8_t, kSquishMaxBaseLength - kFieldsEnd> tail{};
};

struct SquishFrameHeader {
  uint32_t frameId = 0;
  uint32_t nextFrame = 0;
  uint32_t prevFrame = 0;
  uint32_t frameLength = 0;
  uint32_t messageLength = 0;
  uint32_t controlLength = 0;
  uint16_t frameType = 0;
  uint16_t reserved = 0;
};

struct SquishMessageHeader {
  static constexpr size_t kNameSize = 36;
  static constexpr size_t kSubjectSize = 72;
  static constexpr size_t kReplies = 9;
  static constexpr size_t kFtscDateSize = 20;

  uint32_t attributes = 0;
  std::array<uint8_t, kNameSize> fromName{};
  std::array<uint8_t, kNameSize> toName{};
  std::array<uint8_t, kSubjectSize> subject{};
  NetAddress origAddress;
  NetAddress destAddress;
  uint16_t writtenDate = 0;
  uint16_t writtenTime = 0;
  uint16_t arrivedDate = 0;
  uint16_t arrivedTime = 0;
  uint16_t reserved1 = 0;  // at 172, kept as read
  uint32_t replyTo = 0;
  std::array<uint32_t, kReplies> replies{};
  uint32_t umsgid = 0;     // the uid, when kSquishUidValid is set
  std::array<uint8_t, kFtscDateSize> ftscDate{};
};

struct SquishIndexRecord {
  uint32_t frameOffset = 0;
  uint32_t uid = 0;
  uint32_t toNameHash = 0;
  friend bool operator==(const SquishIndexRecord&,
                         const SquishIndexRecord&) = default;
};

inline constexpr SquishIndexRecord kSquishUnusedIndexRecord{0, 0xFFFFFFFFu,
                                                            0xFFFFFFFFu};

// Decoding reads every byte of the array; encoding of the base header
// writes all 356 (a caller stores as many as the base's header length).
SquishBaseHeader DecodeBaseHeader(const SquishBaseBytes& bytes);
SquishBaseBytes EncodeBaseHeader(const SquishBaseHeader& header);
SquishFrameHeader DecodeFrameHeader(const SquishFrameBytes& bytes);
SquishFrameBytes EncodeFrameHeader(const SquishFrameHeader& header);
SquishMessageHeader DecodeMessageHeader(const SquishMessageBytes& bytes);
SquishMessageBytes EncodeMessageHeader(const SquishMessageHeader& header);
SquishIndexRecord DecodeIndexRecord(const uint8_t* bytes);  // 12 bytes
void EncodeIndexRecord(const SquishIndexRecord& record, uint8_t* bytes);
int32_t DecodeLastRead(const uint8_t* bytes);  // 4 bytes
void EncodeLastRead(int32_t value, uint8_t* bytes);

// The hash of a recipient name kept in the index: letters count without
// case, and the top four bits of the running value are folded into bits 4
// to 7 each step. "abc" gives 0x00006783, "abcdefgh" 0x789ABEF8.
uint32_t SquishHash(const std::string& name);

}  // namespace qv::msgbase
