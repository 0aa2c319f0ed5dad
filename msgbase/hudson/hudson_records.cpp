/*
 * Translates Hudson records between their fixed byte layouts and structs, one encode and decode
 * pair per record kind. Numbers go through PutWord and GetWord, texts through PutText and GetText,
 * so neither struct padding nor the machine's byte order reaches the disk. The functions keep no
 * state and do no file access; HudsonArea reads bytes and decodes them, or encodes a struct and
 * writes the result. No buffer length is passed, so the caller must supply at least the record's
 * full size.
 */
#include "msgbase/hudson/hudson_records.h"

#include "util/record_bytes.h"

namespace qv::msgbase {

using util::GetText;
using util::GetWord;
using util::PutText;
using util::PutWord;

namespace {

// Field offsets of the header.
constexpr size_t kHdrMsgNumber = 0, kHdrReplyTo = 2, kHdrFirstReply = 4,
                 kHdrTimesRead = 6, kHdrFirstBlock = 8, kHdrBlockCount = 10,
                 kHdrDestNet = 12, kHdrDestNode = 14, kHdrOrigNet = 16,
                 kHdrOrigNode = 18, kHdrDestZone = 20, kHdrOrigZone = 21,
                 kHdrCost = 22, kHdrAttributes = 24, kHdrNetAttributes = 25,
                 kHdrBoard = 26, kHdrPostTime = 27, kHdrPostDate = 33,
                 kHdrToName = 42, kHdrFromName = 78, kHdrSubject = 114;
// The added 1 in these checks is a text's length byte: 114 + 1 + 72 gives 187, the whole header.
// Together they fail the build if an offset and a capacity stop agreeing.
static_assert(kHdrSubject + 1 + kHudsonSubjectCapacity == kHudsonHeaderSize);
static_assert(kHdrToName + 1 + kHudsonNameCapacity == kHdrFromName);
static_assert(kHdrPostDate + 1 + kHudsonDateCapacity == kHdrToName);
static_assert(kHdrPostTime + 1 + kHudsonTimeCapacity == kHdrPostDate);
// Field offsets of the info record.
constexpr size_t kInfoLowest = 0, kInfoHighest = 2, kInfoActive = 4,
                 kInfoPerBoard = 6;
// Three counters take 6 bytes and 200 board words take 400, which gives 406.
static_assert(kInfoPerBoard + 2 * kHudsonBoards == kHudsonInfoSize);
static_assert(1 + kHudsonNameCapacity == kHudsonToIndexSize);

}  // namespace

void EncodeHudsonInfo(const HudsonInfo& info, uint8_t* bytes) {
  PutWord(bytes + kInfoLowest, info.lowestNumber);
  PutWord(bytes + kInfoHighest, info.highestNumber);
  PutWord(bytes + kInfoActive, info.activeTotal);
  // Here b counts from 0, so board 1 lies at offset 6 and board 200 at 404, the record's last
  // word.
  for (int b = 0; b < kHudsonBoards; ++b) {
    PutWord(bytes + kInfoPerBoard + 2 * b, info.activePerBoard[b]);
  }
}

HudsonInfo DecodeHudsonInfo(const uint8_t* bytes) {
  HudsonInfo info;
  info.lowestNumber = GetWord(bytes + kInfoLowest);
  info.highestNumber = GetWord(bytes + kInfoHighest);
  info.activeTotal = GetWord(bytes + kInfoActive);
  for (int b = 0; b < kHudsonBoards; ++b) {
    info.activePerBoard[b] = GetWord(bytes + kInfoPerBoard + 2 * b);
  }
  return info;
}

void EncodeHudsonIndexEntry(const HudsonIndexEntry& entry, uint8_t* bytes) {
  PutWord(bytes, entry.msgNumber);
  bytes[2] = entry.board;
}

// A deleted entry decodes like the others, with number 0xFFFF; callers must filter it, as
// IsEligible does.
HudsonIndexEntry DecodeHudsonIndexEntry(const uint8_t* bytes) {
  return HudsonIndexEntry{GetWord(bytes), bytes[2]};
}

void EncodeHudsonToIndexEntry(const HudsonToIndexEntry& entry, uint8_t* bytes) {
  PutText(bytes, kHudsonNameCapacity, entry.name);
}

// The name keeps its stored case, so FindNextForUser upper-cases it before comparing.
HudsonToIndexEntry DecodeHudsonToIndexEntry(const uint8_t* bytes) {
  return HudsonToIndexEntry{GetText(bytes, kHudsonNameCapacity)};
}

// The fields cover all 187 bytes without a gap, which lets RewriteHeader pass an uninitialised
// buffer.
void EncodeHudsonHeader(const HudsonHeader& h, uint8_t* bytes) {
  PutWord(bytes + kHdrMsgNumber, h.msgNumber);
  PutWord(bytes + kHdrReplyTo, h.replyTo);
  PutWord(bytes + kHdrFirstReply, h.firstReply);
  PutWord(bytes + kHdrTimesRead, h.timesRead);
  // This is a block number, not a byte offset: block 3 starts at byte 768 of the text file.
  PutWord(bytes + kHdrFirstBlock, h.firstBlock);
  PutWord(bytes + kHdrBlockCount, h.blockCount);
  PutWord(bytes + kHdrDestNet, h.destNet);
  PutWord(bytes + kHdrDestNode, h.destNode);
  PutWord(bytes + kHdrOrigNet, h.origNet);
  PutWord(bytes + kHdrOrigNode, h.origNode);
  bytes[kHdrDestZone] = h.destZone;
  bytes[kHdrOrigZone] = h.origZone;
  PutWord(bytes + kHdrCost, h.cost);
  bytes[kHdrAttributes] = h.attributes;
  bytes[kHdrNetAttributes] = h.netAttributes;
  bytes[kHdrBoard] = h.board;
  PutText(bytes + kHdrPostTime, kHudsonTimeCapacity, h.postTime);
  PutText(bytes + kHdrPostDate, kHudsonDateCapacity, h.postDate);
  PutText(bytes + kHdrToName, kHudsonNameCapacity, h.toName);
  PutText(bytes + kHdrFromName, kHudsonNameCapacity, h.fromName);
  PutText(bytes + kHdrSubject, kHudsonSubjectCapacity, h.subject);
}

// Values are taken as stored, without range checks. A damaged record can yield a board outside 1
// to 200 or too large a blockCount, so DeleteMessage tests the board before indexing the counters
// and RewindText limits the blocks it reads.
HudsonHeader DecodeHudsonHeader(const uint8_t* bytes) {
  HudsonHeader h;
  h.msgNumber = GetWord(bytes + kHdrMsgNumber);
  h.replyTo = GetWord(bytes + kHdrReplyTo);
  h.firstReply = GetWord(bytes + kHdrFirstReply);
  h.timesRead = GetWord(bytes + kHdrTimesRead);
  h.firstBlock = GetWord(bytes + kHdrFirstBlock);
  h.blockCount = GetWord(bytes + kHdrBlockCount);
  h.destNet = GetWord(bytes + kHdrDestNet);
  h.destNode = GetWord(bytes + kHdrDestNode);
  h.origNet = GetWord(bytes + kHdrOrigNet);
  h.origNode = GetWord(bytes + kHdrOrigNode);
  h.destZone = bytes[kHdrDestZone];
  h.origZone = bytes[kHdrOrigZone];
  h.cost = GetWord(bytes + kHdrCost);
  h.attributes = bytes[kHdrAttributes];
  h.netAttributes = bytes[kHdrNetAttributes];
  h.board = bytes[kHdrBoard];
  h.postTime = GetText(bytes + kHdrPostTime, kHudsonTimeCapacity);
  h.postDate = GetText(bytes + kHdrPostDate, kHudsonDateCapacity);
  h.toName = GetText(bytes + kHdrToName, kHudsonNameCapacity);
  h.fromName = GetText(bytes + kHdrFromName, kHudsonNameCapacity);
  h.subject = GetText(bytes + kHdrSubject, kHudsonSubjectCapacity);
  return h;
}

}  // namespace qv::msgbase
