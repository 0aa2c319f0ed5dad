// The records of a Hudson message base: five record files in one
// directory, shared by up to 200 boards, each record encoded field by
// field at its offset.
//
//   MSGINFO.BBS   one 406-byte HudsonInfo: the counters
//   MSGIDX.BBS    one 3-byte HudsonIndexEntry per header, same order
//   MSGTOIDX.BBS  one 36-byte HudsonToIndexEntry per header, same order
//   MSGHDR.BBS    187-byte HudsonHeaders, only appended; the record number
//                 of a header (from 0) is the message's position in the
//                 base and its record number in the two index files
//   MSGTXT.BBS    256-byte text blocks: a length byte and up to 255
//                 characters; a message's text is blockCount consecutive
//                 blocks from firstBlock, all but the last full; lines end
//                 in CR, no line feeds are written
// Beside them, in the same directory: "LastRead.Bbs", one 400-byte record
// per user (word b - 1 = last read message of board b), and the export
// lists "ECHOMAIL.BBS" and "NETMAIL.BBS", 2-byte header record numbers of
// messages that a mail tosser still has to send.
//
// All numbers are little-endian 16-bit words unless said otherwise; texts
// are a length byte, the characters and zero bytes up to the capacity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::msgbase {

inline constexpr int kHudsonBoards = 200;

// The export lists beside the base, and the size of one of their entries.
inline constexpr char kHudsonEchoList[] = "ECHOMAIL.BBS";
inline constexpr char kHudsonNetList[] = "NETMAIL.BBS";
inline constexpr uint32_t kHudsonExportEntrySize = 2;

// MSGINFO.BBS:
//     0  2  lowestNumber   1 in a new base; never changed here
//     2  2  highestNumber  highest number ever given; 0 in a new base
//     4  2  activeTotal    messages not deleted, all boards
//     6 400 activePerBoard live messages of board b at 6 + 2 * (b - 1)
struct HudsonInfo {
  uint16_t lowestNumber = 0;
  uint16_t highestNumber = 0;
  uint16_t activeTotal = 0;
  std::array<uint16_t, kHudsonBoards> activePerBoard{};  // [b - 1]
  friend bool operator==(const HudsonInfo&, const HudsonInfo&) = default;
};
inline constexpr uint32_t kHudsonInfoSize = 406;
// Where activeTotal starts: the bytes before it are the two numbers.
inline constexpr uint32_t kHudsonInfoCounts = 4;
void EncodeHudsonInfo(const HudsonInfo& info, uint8_t* bytes);
HudsonInfo DecodeHudsonInfo(const uint8_t* bytes);

// MSGIDX.BBS: 0 2 msgNumber (0xFFFF: deleted), 2 1 board.
struct HudsonIndexEntry {
  uint16_t msgNumber = 0;
  uint8_t board = 0;
};
inline constexpr uint32_t kHudsonIndexSize = 3;
inline constexpr uint16_t kHudsonDeletedNumber = 0xFFFF;
void EncodeHudsonIndexEntry(const HudsonIndexEntry& entry, uint8_t* bytes);
HudsonIndexEntry DecodeHudsonIndexEntry(const uint8_t* bytes);

// MSGTOIDX.BBS: the recipient, capacity 35; "* Received *" for a received
// message and "* Deleted *" for a deleted one, so that neither is found by
// name.
struct HudsonToIndexEntry {
  std::string name;
};
inline constexpr uint32_t kHudsonToIndexSize = 36;
inline constexpr char kHudsonReceivedName[] = "* Received *";
inline constexpr char kHudsonDeletedName[] = "* Deleted *";
void EncodeHudsonToIndexEntry(const HudsonToIndexEntry& entry, uint8_t* bytes);
HudsonToIndexEntry DecodeHudsonToIndexEntry(const uint8_t* bytes);

// MSGHDR.BBS:
//     0  2  msgNumber        14  2  destNode       26  1  board
//     2  2  replyTo          16  2  origNet        27  6  postTime "HH:MM"
//     4  2  firstReply       18  2  origNode       33  9  postDate "MM-DD-YY"
//     6  2  timesRead        20  1  destZone       42 36  toName (35)
//     8  2  firstBlock       21  1  origZone       78 36  fromName (35)
//    10  2  blockCount       22  2  cost          114 73  subject (72)
//    12  2  destNet          24  1  attributes
//                            25  1  netAttributes
// Zones keep their low 8 bits; points travel in the text as FMPT and TOPT
// control lines.
struct HudsonHeader {
  uint16_t msgNumber = 0;
  uint16_t replyTo = 0;
  uint16_t firstReply = 0;
  uint16_t timesRead = 0;
  uint16_t firstBlock = 0;
  uint16_t blockCount = 0;
  uint16_t destNet = 0;
  uint16_t destNode = 0;
  uint16_t origNet = 0;
  uint16_t origNode = 0;
  uint8_t destZone = 0;
  uint8_t origZone = 0;
  uint16_t cost = 0;
  uint8_t attributes = 0;
  uint8_t netAttributes = 0;
  uint8_t board = 0;
  std::string postTime;
  std::string postDate;
  std::string toName;
  std::string fromName;
  std::string subject;
};
inline constexpr uint32_t kHudsonHeaderSize = 187;
inline constexpr size_t kHudsonNameCapacity = 35;
inline constexpr size_t kHudsonSubjectCapacity = 72;
inline constexpr size_t kHudsonTimeCapacity = 5;
inline constexpr size_t kHudsonDateCapacity = 8;
// Texts longer than their capacity are cut; a length byte above the
// capacity (a damaged record) is read as the capacity.
void EncodeHudsonHeader(const HudsonHeader& header, uint8_t* bytes);
HudsonHeader DecodeHudsonHeader(const uint8_t* bytes);

// MSGTXT.BBS records.
struct HudsonTextBlock {
  static constexpr uint32_t kSize = 256;
  static constexpr uint32_t kCapacity = 255;  // characters after the length
};
// The text buffer of one message: longer texts are cut.
inline constexpr uint32_t kHudsonBufferBlocks = 64;

// LastRead.Bbs: record n (at n * 400) for user n, word b - 1 for board b.
struct HudsonLastReadRecord {
  static constexpr uint32_t kSize = 2 * kHudsonBoards;
};

// Bits of HudsonHeader::attributes.
inline constexpr uint8_t kHudsonDeleted = 0x01;
inline constexpr uint8_t kHudsonNetExport = 0x02;  // netmail to export
inline constexpr uint8_t kHudsonNetmail = 0x04;
inline constexpr uint8_t kHudsonPrivate = 0x08;
inline constexpr uint8_t kHudsonReceived = 0x10;
inline constexpr uint8_t kHudsonEchoExport = 0x20;  // echomail to export
inline constexpr uint8_t kHudsonLocal = 0x40;
// Bits of HudsonHeader::netAttributes.
inline constexpr uint8_t kHudsonKillSent = 0x01;
inline constexpr uint8_t kHudsonSent = 0x02;
inline constexpr uint8_t kHudsonFileAttach = 0x04;
inline constexpr uint8_t kHudsonCrash = 0x08;
inline constexpr uint8_t kHudsonReceiptRequest = 0x10;
inline constexpr uint8_t kHudsonConfirmRequest = 0x20;
inline constexpr uint8_t kHudsonIsReceipt = 0x40;
inline constexpr uint8_t kHudsonFreq = 0x80;

}  // namespace qv::msgbase
