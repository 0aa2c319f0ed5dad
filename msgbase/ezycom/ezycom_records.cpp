// Encoding and decoding the records of an Ezycom base, field by field at
// the offsets below.
#include "msgbase/ezycom/ezycom_records.h"

#include "msgbase/support.h"
#include "util/record_bytes.h"
#include "util/text.h"

namespace qv::msgbase {

using util::GetLong;
using util::GetText;
using util::GetWord;
using util::PutLong;
using util::PutText;
using util::PutWord;

namespace {

// Header field offsets.
constexpr size_t kReplyToAt = 0;
constexpr size_t kFirstReplyAt = 2;
constexpr size_t kTextStartAt = 4;
constexpr size_t kTextLengthAt = 8;
constexpr size_t kDestAddressAt = 12;
constexpr size_t kOrigAddressAt = 20;
constexpr size_t kCostAt = 28;
constexpr size_t kAttributesAt = 30;
constexpr size_t kNetAttributesAt = 31;
constexpr size_t kExtraAttributesAt = 32;
// From here on the multi-byte fields start at odd offsets, so the record is read and written
// bytewise, not laid over a struct.
constexpr size_t kPostStampAt = 33;
constexpr size_t kReceivedStampAt = 37;
constexpr size_t kToNameAt = 41;
constexpr size_t kFromNameAt = 77;
constexpr size_t kSubjectAt = 113;
// A text field takes a length byte plus its capacity: 113 + 1 + 72 = 186, 77 + 1 + 35 = 113, 41 +
// 1 + 35 = 77. The offsets before kToNameAt are not checked, so a slip there still compiles.
static_assert(kSubjectAt + 1 + kEzycomSubjectCapacity == kEzycomHeaderSize);
static_assert(kFromNameAt + 1 + kEzycomNameCapacity == kSubjectAt);
static_assert(kToNameAt + 1 + kEzycomNameCapacity == kFromNameAt);

// Recipient entry offsets.
constexpr size_t kFastCrcAt = 0;
constexpr size_t kFastAreaAt = 4;
constexpr size_t kFastNumberAt = 6;
static_assert(kFastNumberAt + 2 == kEzycomFastEntrySize);

}  // namespace

// The fields cover all 186 bytes without a gap, so a caller such as RewriteHeader can pass an
// uninitialised buffer of that size.
void EncodeEzycomHeader(const EzycomHeader& header, uint8_t* bytes) {
  PutWord(bytes + kReplyToAt, header.replyTo);
  PutWord(bytes + kFirstReplyAt, header.firstReply);
  PutLong(bytes + kTextStartAt, uint32_t(header.textStart));
  PutLong(bytes + kTextLengthAt, uint32_t(header.textLength));
  PutAddress(bytes + kDestAddressAt, header.destAddress);
  PutAddress(bytes + kOrigAddressAt, header.origAddress);
  PutWord(bytes + kCostAt, header.cost);
  bytes[kAttributesAt] = header.attributes;
  bytes[kNetAttributesAt] = header.netAttributes;
  bytes[kExtraAttributesAt] = header.extraAttributes;
  PutLong(bytes + kPostStampAt, uint32_t(header.postStamp));
  PutLong(bytes + kReceivedStampAt, uint32_t(header.receivedStamp));
  PutText(bytes + kToNameAt, kEzycomNameCapacity, header.toName);
  PutText(bytes + kFromNameAt, kEzycomNameCapacity, header.fromName);
  PutText(bytes + kSubjectAt, kEzycomSubjectCapacity, header.subject);
}

// No range is checked here: a stored 0xFFFFFFFF comes out as a textStart of -1, and users such as
// RewindText must test start and length themselves.
EzycomHeader DecodeEzycomHeader(const uint8_t* bytes) {
  EzycomHeader header;
  header.replyTo = GetWord(bytes + kReplyToAt);
  header.firstReply = GetWord(bytes + kFirstReplyAt);
  header.textStart = int32_t(GetLong(bytes + kTextStartAt));
  header.textLength = int32_t(GetLong(bytes + kTextLengthAt));
  header.destAddress = GetAddress(bytes + kDestAddressAt);
  header.origAddress = GetAddress(bytes + kOrigAddressAt);
  header.cost = GetWord(bytes + kCostAt);
  header.attributes = bytes[kAttributesAt];
  header.netAttributes = bytes[kNetAttributesAt];
  header.extraAttributes = bytes[kExtraAttributesAt];
  header.postStamp = int32_t(GetLong(bytes + kPostStampAt));
  header.receivedStamp = int32_t(GetLong(bytes + kReceivedStampAt));
  header.toName = GetText(bytes + kToNameAt, kEzycomNameCapacity);
  header.fromName = GetText(bytes + kFromNameAt, kEzycomNameCapacity);
  header.subject = GetText(bytes + kSubjectAt, kEzycomSubjectCapacity);
  return header;
}

// Writes exactly 8 bytes. The message number has only 16 bits: message 65537 is entered as 1.
void EncodeEzycomFastEntry(const EzycomFastEntry& entry, uint8_t* bytes) {
  PutLong(bytes + kFastCrcAt, entry.toNameCrc);
  PutWord(bytes + kFastAreaAt, entry.areaNumber);
  PutWord(bytes + kFastNumberAt, entry.msgNumber);
}

EzycomFastEntry DecodeEzycomFastEntry(const uint8_t* bytes) {
  // The values follow the member order of EzycomFastEntry. Area and number are both 16-bit words,
  // so swapping them would still compile.
  return EzycomFastEntry{GetLong(bytes + kFastCrcAt), GetWord(bytes + kFastAreaAt),
                         GetWord(bytes + kFastNumberAt)};
}

// The name is summed whole, not cut to 35 characters, so a longer one must be cut first to match a
// stored recipient. An empty name gives 0xFFFFFFFF.
uint32_t EzycomNameCrc(const std::string& name) {
  uint32_t crc = 0xFFFFFFFFu;
  // The cast passes characters above 127 as 128 to 255 even where char is signed.
  for (char c : util::UpperCase(name)) crc = UpdateCrc32(uint8_t(c), crc);
  return crc;
}

}  // namespace qv::msgbase
