/*
 * Translates the fixed-size records of a Squish base between raw bytes and structs, and computes
 * the recipient hash kept in the index. Decoder and encoder of a record use the same offset
 * constants, so a field moved in one moves in the other. Nothing here touches a file, keeps state
 * or rejects a bad value: SquishArea reads the bytes, decodes them and checks the result, and on
 * the way back encodes a struct and writes the bytes.
 */
#include "msgbase/squish/squish_records.h"

#include <algorithm>

#include "msgbase/support.h"
#include "platform/dos_path.h"
#include "util/record_bytes.h"

namespace qv::msgbase {

using util::GetLong;
using util::GetWord;
using util::PutLong;
using util::PutWord;

namespace {

// Base header.
constexpr size_t kBaseLengthAt = 0;
constexpr size_t kBaseReservedAt = 2;
constexpr size_t kMessageCountAt = 4;
constexpr size_t kHighMessageAt = 8;
constexpr size_t kKeepFirstAt = 12;
constexpr size_t kHighWaterAt = 16;
constexpr size_t kNextUidAt = 20;
constexpr size_t kBaseNameAt = 24;
constexpr size_t kFirstFrameAt = 104;
constexpr size_t kLastFrameAt = 108;
constexpr size_t kFirstFreeAt = 112;
constexpr size_t kLastFreeAt = 116;
constexpr size_t kEndOfDataAt = 120;
constexpr size_t kMaxMessagesAt = 124;
constexpr size_t kKeepDaysAt = 128;
constexpr size_t kFrameHeaderSizeAt = 130;
// The last field ends at 130 + 2 = 132, exactly where the tail begins; a gap or overlap here would
// lose or overwrite header bytes on a rewrite.
static_assert(kFrameHeaderSizeAt + 2 == SquishBaseHeader::kFieldsEnd);
static_assert(kBaseNameAt + SquishBaseHeader::kBaseNameSize == kFirstFrameAt);

// Frame header.
constexpr size_t kFrameIdAt = 0;
constexpr size_t kNextFrameAt = 4;
constexpr size_t kPrevFrameAt = 8;
constexpr size_t kFrameLengthAt = 12;
constexpr size_t kMessageLengthAt = 16;
constexpr size_t kControlLengthAt = 20;
constexpr size_t kFrameTypeAt = 24;
constexpr size_t kFrameReservedAt = 26;
static_assert(kFrameReservedAt + 2 == kSquishFrameHeaderLength);

// Message header.
constexpr size_t kAttributesAt = 0;
constexpr size_t kFromNameAt = 4;
constexpr size_t kToNameAt = 40;
constexpr size_t kSubjectAt = 76;
constexpr size_t kOrigAddressAt = 148;
constexpr size_t kDestAddressAt = 156;
// Four bytes holding two words: the date at 164 and the time at 166. Arrival is laid out the same
// way from 168.
constexpr size_t kWrittenAt = 164;
constexpr size_t kArrivedAt = 168;
constexpr size_t kReserved1At = 172;
constexpr size_t kReplyToAt = 174;
constexpr size_t kRepliesAt = 178;
constexpr size_t kUmsgidAt = 214;
constexpr size_t kFtscDateAt = 218;
static_assert(kToNameAt + SquishMessageHeader::kNameSize == kSubjectAt);
// Nine 4-byte reply numbers from 178 end at 178 + 36 = 214, so changing kReplies without moving
// the later offsets stops the build.
static_assert(kRepliesAt + 4 * SquishMessageHeader::kReplies == kUmsgidAt);
static_assert(kFtscDateAt + SquishMessageHeader::kFtscDateSize ==
              kSquishMessageHeaderLength);

// Index record.
constexpr size_t kFrameOffsetAt = 0;
constexpr size_t kUidAt = 4;
constexpr size_t kHashAt = 8;
static_assert(kHashAt + 4 == kSquishIndexRecordLength);

// N is deduced from the destination array, so the field's declared size sets how much is copied;
// the caller must have N readable bytes at the source.
template <size_t N>
void GetBytes(const uint8_t* at, std::array<uint8_t, N>& field) {
  std::copy(at, at + N, field.begin());
}

// Copies the whole field, including whatever follows a NUL, so text read from a base goes back
// byte for byte.
template <size_t N>
void PutBytes(uint8_t* at, const std::array<uint8_t, N>& field) {
  std::copy(field.begin(), field.end(), at);
}

}  // namespace

// ReadBaseHeader zeroes the array and fills only the base's stored length, so for a 256-byte
// header the bytes 256 to 355 decode as zeros. A zero baseLength or frameHeaderSize is passed on
// as it is; ReadBaseHeader decides what it means.
SquishBaseHeader DecodeBaseHeader(const SquishBaseBytes& bytes) {
  const uint8_t* b = bytes.data();
  SquishBaseHeader h;
  h.baseLength = GetWord(b + kBaseLengthAt);
  h.reserved = GetWord(b + kBaseReservedAt);
  h.messageCount = GetLong(b + kMessageCountAt);
  h.highMessage = GetLong(b + kHighMessageAt);
  h.keepFirst = GetLong(b + kKeepFirstAt);
  h.highWater = GetLong(b + kHighWaterAt);
  h.nextUid = GetLong(b + kNextUidAt);
  GetBytes(b + kBaseNameAt, h.baseName);
  h.firstFrame = GetLong(b + kFirstFrameAt);
  h.lastFrame = GetLong(b + kLastFrameAt);
  h.firstFree = GetLong(b + kFirstFreeAt);
  h.lastFree = GetLong(b + kLastFreeAt);
  h.endOfData = GetLong(b + kEndOfDataAt);
  h.maxMessages = GetLong(b + kMaxMessagesAt);
  h.keepDays = GetWord(b + kKeepDaysAt);
  h.frameHeaderSize = GetWord(b + kFrameHeaderSizeAt);
  GetBytes(b + SquishBaseHeader::kFieldsEnd, h.tail);
  return h;
}

SquishBaseBytes EncodeBaseHeader(const SquishBaseHeader& h) {
  SquishBaseBytes bytes{};
  uint8_t* b = bytes.data();
  PutWord(b + kBaseLengthAt, h.baseLength);
  PutWord(b + kBaseReservedAt, h.reserved);
  PutLong(b + kMessageCountAt, h.messageCount);
  PutLong(b + kHighMessageAt, h.highMessage);
  PutLong(b + kKeepFirstAt, h.keepFirst);
  PutLong(b + kHighWaterAt, h.highWater);
  PutLong(b + kNextUidAt, h.nextUid);
  PutBytes(b + kBaseNameAt, h.baseName);
  PutLong(b + kFirstFrameAt, h.firstFrame);
  PutLong(b + kLastFrameAt, h.lastFrame);
  PutLong(b + kFirstFreeAt, h.firstFree);
  PutLong(b + kLastFreeAt, h.lastFree);
  PutLong(b + kEndOfDataAt, h.endOfData);
  PutLong(b + kMaxMessagesAt, h.maxMessages);
  PutWord(b + kKeepDaysAt, h.keepDays);
  PutWord(b + kFrameHeaderSizeAt, h.frameHeaderSize);
  // Without this, rewriting the header would zero everything from byte 132 up to the base's header
  // length.
  PutBytes(b + SquishBaseHeader::kFieldsEnd, h.tail);
  return bytes;
}

// Covers only the first 28 bytes, even if the base's frameHeaderSize is larger; the message header
// then starts after that larger size. The frame id is not checked here but in ReadLinkedFrame.
SquishFrameHeader DecodeFrameHeader(const SquishFrameBytes& bytes) {
  const uint8_t* b = bytes.data();
  SquishFrameHeader h;
  h.frameId = GetLong(b + kFrameIdAt);
  h.nextFrame = GetLong(b + kNextFrameAt);
  h.prevFrame = GetLong(b + kPrevFrameAt);
  h.frameLength = GetLong(b + kFrameLengthAt);
  h.messageLength = GetLong(b + kMessageLengthAt);
  h.controlLength = GetLong(b + kControlLengthAt);
  h.frameType = GetWord(b + kFrameTypeAt);
  h.reserved = GetWord(b + kFrameReservedAt);
  return h;
}

// WriteFrameHeader stores just these 28 bytes, so relinking a frame leaves any extra bytes of a
// longer frame header untouched.
SquishFrameBytes EncodeFrameHeader(const SquishFrameHeader& h) {
  SquishFrameBytes bytes{};
  uint8_t* b = bytes.data();
  PutLong(b + kFrameIdAt, h.frameId);
  PutLong(b + kNextFrameAt, h.nextFrame);
  PutLong(b + kPrevFrameAt, h.prevFrame);
  PutLong(b + kFrameLengthAt, h.frameLength);
  PutLong(b + kMessageLengthAt, h.messageLength);
  PutLong(b + kControlLengthAt, h.controlLength);
  PutWord(b + kFrameTypeAt, h.frameType);
  PutWord(b + kFrameReservedAt, h.reserved);
  return bytes;
}

SquishMessageHeader DecodeMessageHeader(const SquishMessageBytes& bytes) {
  const uint8_t* b = bytes.data();
  SquishMessageHeader h;
  h.attributes = GetLong(b + kAttributesAt);
  GetBytes(b + kFromNameAt, h.fromName);
  GetBytes(b + kToNameAt, h.toName);
  GetBytes(b + kSubjectAt, h.subject);
  h.origAddress = GetAddress(b + kOrigAddressAt);
  h.destAddress = GetAddress(b + kDestAddressAt);
  h.writtenDate = GetWord(b + kWrittenAt);
  // Read as two words because the date comes first on disk: a packed stamp has the date in its
  // high half, and storing that as one little-endian long would put the time first.
  h.writtenTime = GetWord(b + kWrittenAt + 2);
  h.arrivedDate = GetWord(b + kArrivedAt);
  h.arrivedTime = GetWord(b + kArrivedAt + 2);
  h.reserved1 = GetWord(b + kReserved1At);
  h.replyTo = GetLong(b + kReplyToAt);
  for (size_t i = 0; i < h.replies.size(); ++i) {
    h.replies[i] = GetLong(b + kRepliesAt + 4 * i);
  }
  h.umsgid = GetLong(b + kUmsgidAt);
  GetBytes(b + kFtscDateAt, h.ftscDate);
  return h;
}

SquishMessageBytes EncodeMessageHeader(const SquishMessageHeader& h) {
  SquishMessageBytes bytes{};
  uint8_t* b = bytes.data();
  PutLong(b + kAttributesAt, h.attributes);
  PutBytes(b + kFromNameAt, h.fromName);
  PutBytes(b + kToNameAt, h.toName);
  PutBytes(b + kSubjectAt, h.subject);
  PutAddress(b + kOrigAddressAt, h.origAddress);
  PutAddress(b + kDestAddressAt, h.destAddress);
  PutWord(b + kWrittenAt, h.writtenDate);
  PutWord(b + kWrittenAt + 2, h.writtenTime);
  PutWord(b + kArrivedAt, h.arrivedDate);
  PutWord(b + kArrivedAt + 2, h.arrivedTime);
  PutWord(b + kReserved1At, h.reserved1);
  PutLong(b + kReplyToAt, h.replyTo);
  for (size_t i = 0; i < h.replies.size(); ++i) {
    PutLong(b + kRepliesAt + 4 * i, h.replies[i]);
  }
  PutLong(b + kUmsgidAt, h.umsgid);
  PutBytes(b + kFtscDateAt, h.ftscDate);
  return bytes;
}

// The initializers follow the member order of SquishIndexRecord, so reordering the struct would
// silently swap values. The caller supplies 12 bytes; ReadIndexRecords drops an incomplete last
// record before calling.
SquishIndexRecord DecodeIndexRecord(const uint8_t* bytes) {
  return SquishIndexRecord{GetLong(bytes + kFrameOffsetAt),
                           GetLong(bytes + kUidAt), GetLong(bytes + kHashAt)};
}

void EncodeIndexRecord(const SquishIndexRecord& record, uint8_t* bytes) {
  PutLong(bytes + kFrameOffsetAt, record.frameOffset);
  PutLong(bytes + kUidAt, record.uid);
  PutLong(bytes + kHashAt, record.toNameHash);
}

// The stored bits are taken as signed, so ff ff ff ff gives -1, and EncodeLastRead turns -1 back
// into the same bytes.
int32_t DecodeLastRead(const uint8_t* bytes) {
  return static_cast<int32_t>(GetLong(bytes));
}

void EncodeLastRead(int32_t value, uint8_t* bytes) {
  PutLong(bytes, static_cast<uint32_t>(value));
}

// The folded bits are ORed in and stay set where they were; only bit 31 is
// dropped at the end.
uint32_t SquishHash(const std::string& name) {
  uint32_t h = 0;
  for (char c : name) {
    // The cast to uint8_t keeps characters from 0x80 up positive; where char is signed they would
    // otherwise subtract from the sum.
    h = (h << 4) + static_cast<uint8_t>(platform::AsciiLower(c));
    uint32_t g = h & 0xF0000000u;
    // For "abcdefg" the sum reaches 0x6789ABC7, so g is 0x60000000 and g >> 24 is 0x60; ORing
    // gives 0x6789ABE7. The top bits need no clearing, since the next shift by four pushes them
    // out. XOR in place of OR would give other hashes than those stored in existing indexes.
    if (g != 0) h = h | (g >> 24) | g;
  }
  // With bit 31 clear, no name can hash to the 0xFFFFFFFF of an unused index record. An empty name
  // gives 0.
  return h & 0x7FFFFFFFu;
}

}  // namespace qv::msgbase
