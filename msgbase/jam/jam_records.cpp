// The byte layout of the JAM records: each field encoded at its named
// offset, the offsets checked against the record sizes; the name checksum
// and the times.
#include "msgbase/jam/jam_records.h"

#include <cstring>

#include "platform/dos_path.h"
#include "util/record_bytes.h"

namespace qv::msgbase {

using util::GetLong;
using util::GetWord;
using util::PutLong;
using util::PutWord;

namespace {

// Base header offsets.
constexpr size_t kBaseSignatureAt = 0;
constexpr size_t kCreatedTimeAt = 4;
constexpr size_t kModCounterAt = 8;
constexpr size_t kActiveCountAt = 12;
constexpr size_t kBasePasswordAt = 16;
constexpr size_t kBaseNumberAt = 20;
constexpr size_t kBaseReservedAt = 24;
static_assert(kBaseReservedAt + sizeof(JamBaseHeader::reserved) == kJamBaseHeaderSize);

// Message header offsets.
constexpr size_t kSignatureAt = 0;
constexpr size_t kRevisionAt = 4;
constexpr size_t kReservedAt = 6;
constexpr size_t kSubfieldLengthAt = 8;
constexpr size_t kTimesReadAt = 12;
constexpr size_t kMsgIdCrcAt = 16;
constexpr size_t kReplyIdCrcAt = 20;
constexpr size_t kReplyToAt = 24;
constexpr size_t kFirstReplyAt = 28;
constexpr size_t kNextReplyAt = 32;
constexpr size_t kWrittenTimeAt = 36;
constexpr size_t kReceivedTimeAt = 40;
constexpr size_t kProcessedTimeAt = 44;
constexpr size_t kMessageNumberAt = 48;
constexpr size_t kAttributesAt = 52;
constexpr size_t kAttributes2At = 56;
constexpr size_t kTextOffsetAt = 60;
constexpr size_t kTextLengthAt = 64;
constexpr size_t kPasswordCrcAt = 68;
constexpr size_t kCostAt = 72;
static_assert(kCostAt + 4 == kJamMessageHeaderSize);

// Subfield head offsets.
constexpr size_t kKindAt = 0;
constexpr size_t kKindHighAt = 2;
constexpr size_t kDataLengthAt = 4;
static_assert(kDataLengthAt + 4 == kJamSubfieldHeadSize);

// Index record offsets.
constexpr size_t kToNameCrcAt = 0;
constexpr size_t kHeaderOffsetAt = 4;
static_assert(kHeaderOffsetAt + 4 == kJamIndexRecordSize);

// Last-read record offsets.
constexpr size_t kUserCrcAt = 0;
constexpr size_t kUserIdAt = 4;
constexpr size_t kLastReadAt = 8;
constexpr size_t kHighReadAt = 12;
static_assert(kHighReadAt + 4 == kJamLastReadRecordSize);

constexpr uint32_t kDayNumberOf1970 = 2440588;
constexpr uint32_t kSecondsPerDay = 86400;
}  // namespace

void EncodeJamBaseHeader(const JamBaseHeader& h, uint8_t* bytes) {
  PutLong(bytes + kBaseSignatureAt, h.signature);
  PutLong(bytes + kCreatedTimeAt, h.createdTime);
  PutLong(bytes + kModCounterAt, h.modCounter);
  PutLong(bytes + kActiveCountAt, h.activeCount);
  PutLong(bytes + kBasePasswordAt, h.passwordCrc);
  PutLong(bytes + kBaseNumberAt, h.baseNumber);
  std::memcpy(bytes + kBaseReservedAt, h.reserved.data(), h.reserved.size());
}

JamBaseHeader DecodeJamBaseHeader(const uint8_t* bytes) {
  JamBaseHeader h;
  h.signature = GetLong(bytes + kBaseSignatureAt);
  h.createdTime = GetLong(bytes + kCreatedTimeAt);
  h.modCounter = GetLong(bytes + kModCounterAt);
  h.activeCount = GetLong(bytes + kActiveCountAt);
  h.passwordCrc = GetLong(bytes + kBasePasswordAt);
  h.baseNumber = GetLong(bytes + kBaseNumberAt);
  std::memcpy(h.reserved.data(), bytes + kBaseReservedAt, h.reserved.size());
  return h;
}

void EncodeJamMessageHeader(const JamMessageHeader& h, uint8_t* bytes) {
  PutLong(bytes + kSignatureAt, h.signature);
  PutWord(bytes + kRevisionAt, h.revision);
  PutWord(bytes + kReservedAt, h.reserved);
  PutLong(bytes + kSubfieldLengthAt, h.subfieldLength);
  PutLong(bytes + kTimesReadAt, h.timesRead);
  PutLong(bytes + kMsgIdCrcAt, h.msgIdCrc);
  PutLong(bytes + kReplyIdCrcAt, h.replyIdCrc);
  PutLong(bytes + kReplyToAt, h.replyTo);
  PutLong(bytes + kFirstReplyAt, h.firstReply);
  PutLong(bytes + kNextReplyAt, h.nextReply);
  PutLong(bytes + kWrittenTimeAt, h.writtenTime);
  PutLong(bytes + kReceivedTimeAt, h.receivedTime);
  PutLong(bytes + kProcessedTimeAt, h.processedTime);
  PutLong(bytes + kMessageNumberAt, h.messageNumber);
  PutLong(bytes + kAttributesAt, h.attributes);
  PutLong(bytes + kAttributes2At, h.attributes2);
  PutLong(bytes + kTextOffsetAt, h.textOffset);
  PutLong(bytes + kTextLengthAt, h.textLength);
  PutLong(bytes + kPasswordCrcAt, h.passwordCrc);
  PutLong(bytes + kCostAt, h.cost);
}

JamMessageHeader DecodeJamMessageHeader(const uint8_t* bytes) {
  JamMessageHeader h;
  h.signature = GetLong(bytes + kSignatureAt);
  h.revision = GetWord(bytes + kRevisionAt);
  h.reserved = GetWord(bytes + kReservedAt);
  h.subfieldLength = GetLong(bytes + kSubfieldLengthAt);
  h.timesRead = GetLong(bytes + kTimesReadAt);
  h.msgIdCrc = GetLong(bytes + kMsgIdCrcAt);
  h.replyIdCrc = GetLong(bytes + kReplyIdCrcAt);
  h.replyTo = GetLong(bytes + kReplyToAt);
  h.firstReply = GetLong(bytes + kFirstReplyAt);
  h.nextReply = GetLong(bytes + kNextReplyAt);
  h.writtenTime = GetLong(bytes + kWrittenTimeAt);
  h.receivedTime = GetLong(bytes + kReceivedTimeAt);
  h.processedTime = GetLong(bytes + kProcessedTimeAt);
  h.messageNumber = GetLong(bytes + kMessageNumberAt);
  h.attributes = GetLong(bytes + kAttributesAt);
  h.attributes2 = GetLong(bytes + kAttributes2At);
  h.textOffset = GetLong(bytes + kTextOffsetAt);
  h.textLength = GetLong(bytes + kTextLengthAt);
  h.passwordCrc = GetLong(bytes + kPasswordCrcAt);
  h.cost = GetLong(bytes + kCostAt);
  return h;
}

void EncodeJamSubfieldHead(uint16_t kind, uint32_t dataLength, uint8_t* bytes) {
  PutWord(bytes + kKindAt, kind);
  PutWord(bytes + kKindHighAt, 0);
  PutLong(bytes + kDataLengthAt, dataLength);
}

// Lengths are unsigned 32-bit and added in 64 bits: a damaged length can
// neither wrap around nor reach past the bytes given.
bool NextJamSubfield(const uint8_t* bytes, uint32_t size, uint32_t* pos,
                     uint16_t* kind, std::string_view* data) {
  uint64_t start = *pos;
  if (start + kJamSubfieldHeadSize > size) return false;
  uint32_t length = GetLong(bytes + start + kDataLengthAt);
  uint64_t end = start + kJamSubfieldHeadSize + length;
  if (end > size) return false;
  *kind = GetWord(bytes + start + kKindAt);
  *data = std::string_view(
      reinterpret_cast<const char*>(bytes + start + kJamSubfieldHeadSize), length);
  *pos = uint32_t(end);
  return true;
}

void EncodeJamIndexRecord(const JamIndexRecord& r, uint8_t* bytes) {
  PutLong(bytes + kToNameCrcAt, r.toNameCrc);
  PutLong(bytes + kHeaderOffsetAt, uint32_t(r.headerOffset));
}

JamIndexRecord DecodeJamIndexRecord(const uint8_t* bytes) {
  JamIndexRecord r;
  r.toNameCrc = GetLong(bytes + kToNameCrcAt);
  r.headerOffset = int32_t(GetLong(bytes + kHeaderOffsetAt));
  return r;
}

void EncodeJamLastReadRecord(const JamLastReadRecord& r, uint8_t* bytes) {
  PutLong(bytes + kUserCrcAt, r.userCrc);
  PutLong(bytes + kUserIdAt, r.userId);
  PutLong(bytes + kLastReadAt, uint32_t(r.lastRead));
  PutLong(bytes + kHighReadAt, uint32_t(r.highRead));
}

JamLastReadRecord DecodeJamLastReadRecord(const uint8_t* bytes) {
  JamLastReadRecord r;
  r.userCrc = GetLong(bytes + kUserCrcAt);
  r.userId = GetLong(bytes + kUserIdAt);
  r.lastRead = int32_t(GetLong(bytes + kLastReadAt));
  r.highRead = int32_t(GetLong(bytes + kHighReadAt));
  return r;
}

uint32_t JamNameCrc(const std::string& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) crc = UpdateCrc32(uint8_t(platform::AsciiLower(c)), crc);
  return crc;
}

// --- Times

JamTime JamTimeFromDateTime(const DateTimeRecord& dt) {
  uint32_t days = util::DayNumberFromDate(dt.year, dt.month, dt.day) - kDayNumberOf1970;
  return days * kSecondsPerDay + dt.hour * 3600u + dt.minute * 60u + dt.second;
}

DateTimeRecord DateTimeFromJamTime(JamTime seconds) {
  DateTimeRecord dt = util::DateFromDayNumber(seconds / kSecondsPerDay + kDayNumberOf1970);
  uint32_t r = seconds % kSecondsPerDay;
  dt.hour = uint16_t(r / 3600);
  dt.minute = uint16_t(r % 3600 / 60);
  dt.second = uint16_t(r % 60);
  return dt;
}

JamTime JamTimeFromPacked(int32_t stamp) {
  return JamTimeFromDateTime(util::UnpackStamp(stamp));
}

}  // namespace qv::msgbase
