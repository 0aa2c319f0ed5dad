// The records of a Squish base at their offsets, and the name hash.
#include <gtest/gtest.h>

#include "msgbase/squish/squish_records.h"
#include "tests/msgbase/squish/squish_fixture.h"

namespace qv::test::squish {
namespace {

using namespace msgbase;

// Fills the structs of a Squish base with values that differ from field to field, encodes them and
// reads the bytes back at fixed offsets, so a swapped, shifted or wrongly sized field shows up.
// The records with a decoder are also decoded, and for the headers the decoded struct is encoded
// again and must give the same bytes. AsString turns the encoded bytes into the string that Le16
// and Le32 read, with an explicit length because the records hold zero bytes. The name hash is
// checked apart from the records, against fixed values.
std::string AsString(const uint8_t* bytes, size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

TEST(SquishRecords, SizesOfTheRecords) {
  // The array has room for the longest base header, not for the usual one: a created base takes
  // 256 of these 356 bytes.
  EXPECT_EQ(SquishBaseBytes().size(), 356u);
  EXPECT_EQ(SquishFrameBytes().size(), 28u);
  EXPECT_EQ(SquishMessageBytes().size(), 238u);
  EXPECT_EQ(kSquishIndexRecordLength, 12u);
  EXPECT_EQ(kSquishCreatedBaseLength, 256u);
}

TEST(SquishRecords, BaseHeaderFieldsAtTheirOffsets) {
  SquishBaseHeader h;
  h.baseLength = 300;
  h.reserved = 0x0102;
  h.messageCount = 0x11111111;
  h.highMessage = 0x22222222;
  h.keepFirst = 0x33333333;
  h.highWater = 0x44444444;
  h.nextUid = 0x55555555;
  h.baseName[0] = 'B';
  h.baseName[79] = 'Z';
  h.firstFrame = 0x66666666;
  h.lastFrame = 0x77777777;
  h.firstFree = 0x88888888;
  h.lastFree = 0x99999999;
  h.endOfData = 0xAAAAAAAA;
  h.maxMessages = 0xBBBBBBBB;
  h.keepDays = 0xCCCC;
  h.frameHeaderSize = 0xDDDD;
  h.tail[0] = 0xE1;           // byte 132
  // The tail starts at byte 132, so index 167 lands on byte 299, the last one of a header whose
  // baseLength is 300.
  h.tail[299 - 132] = 0xE2;   // byte 299 of a longer header
  const SquishBaseBytes bytes = EncodeBaseHeader(h);
  const std::string b = AsString(bytes.data(), bytes.size());
  EXPECT_EQ(Le16(b, 0), 300);
  EXPECT_EQ(Le16(b, 2), 0x0102);
  const std::pair<size_t, uint32_t> longs[] = {
      {4, 0x11111111}, {8, 0x22222222}, {12, 0x33333333}, {16, 0x44444444},
      {20, 0x55555555}, {104, 0x66666666}, {108, 0x77777777}, {112, 0x88888888},
      {116, 0x99999999}, {120, 0xAAAAAAAA}, {124, 0xBBBBBBBB}};
  for (auto [at, value] : longs) EXPECT_EQ(Le32(b, at), value) << "offset " << at;
  EXPECT_EQ(b[24], 'B');
  EXPECT_EQ(b[103], 'Z');
  EXPECT_EQ(Le16(b, 128), 0xCCCC);
  EXPECT_EQ(Le16(b, 130), 0xDDDD);
  EXPECT_EQ(static_cast<uint8_t>(b[132]), 0xE1);
  EXPECT_EQ(static_cast<uint8_t>(b[299]), 0xE2);
  // Comparing whole arrays also covers bytes that no single check above looks at, such as the rest
  // of the name and of the tail.
  EXPECT_EQ(EncodeBaseHeader(DecodeBaseHeader(bytes)), bytes);
}

TEST(SquishRecords, FrameHeaderFieldsAtTheirOffsets) {
  SquishFrameHeader f{kSquishFrameId, 0x01020304, 0x05060708, 0x090A0B0C,
                      0x0D0E0F10, 0x11121314, 1, 0x1516};
  const SquishFrameBytes bytes = EncodeFrameHeader(f);
  const std::string b = AsString(bytes.data(), bytes.size());
  // The id is stored low byte first, so these four bytes read back as 0xAFAE4453.
  EXPECT_EQ(b.substr(0, 4), "SD\xAE\xAF");
  EXPECT_EQ(Le32(b, 4), 0x01020304u);
  EXPECT_EQ(Le32(b, 8), 0x05060708u);
  EXPECT_EQ(Le32(b, 12), 0x090A0B0Cu);
  EXPECT_EQ(Le32(b, 16), 0x0D0E0F10u);
  EXPECT_EQ(Le32(b, 20), 0x11121314u);
  EXPECT_EQ(Le16(b, 24), 1);
  EXPECT_EQ(Le16(b, 26), 0x1516);
  EXPECT_EQ(EncodeFrameHeader(DecodeFrameHeader(bytes)), bytes);
}

TEST(SquishRecords, MessageHeaderFieldsAtTheirOffsets) {
  SquishMessageHeader m;
  m.attributes = 0x00010181;
  m.fromName[0] = 'F';
  m.toName[0] = 'T';
  m.subject[71] = 'S';
  m.origAddress = {2, 250, 7, 1};
  m.destAddress = {1, 2, 3, 4};
  m.writtenDate = 0x2065;
  m.writtenTime = 0x73C0;
  m.arrivedDate = 0x1111;
  m.arrivedTime = 0x2222;
  m.reserved1 = 0x3333;
  m.replyTo = 0x44444444;
  m.replies[0] = 0x55555555;
  m.replies[8] = 0x66666666;
  m.umsgid = 0x77777777;
  m.ftscDate[0] = '0';
  m.ftscDate[19] = '!';
  const SquishMessageBytes bytes = EncodeMessageHeader(m);
  const std::string b = AsString(bytes.data(), bytes.size());
  EXPECT_EQ(Le32(b, 0), 0x00010181u);
  EXPECT_EQ(b[4], 'F');
  EXPECT_EQ(b[40], 'T');
  // The subject starts at byte 76 and is 72 bytes long, so its last character is at 76 + 71 = 147,
  // right before the first address.
  EXPECT_EQ(b[147], 'S');
  EXPECT_EQ(Le16(b, 148), 2);
  EXPECT_EQ(Le16(b, 154), 1);
  EXPECT_EQ(Le16(b, 156), 1);
  EXPECT_EQ(Le16(b, 162), 4);
  EXPECT_EQ(Le16(b, 164), 0x2065);  // the date word comes first
  EXPECT_EQ(Le16(b, 166), 0x73C0);
  EXPECT_EQ(Le16(b, 168), 0x1111);
  EXPECT_EQ(Le16(b, 170), 0x2222);
  EXPECT_EQ(Le16(b, 172), 0x3333);
  EXPECT_EQ(Le32(b, 174), 0x44444444u);
  EXPECT_EQ(Le32(b, 178), 0x55555555u);
  // Nine reply numbers of four bytes start at 178; the last one is at 178 + 8 * 4 = 210 and umsgid
  // follows at 214.
  EXPECT_EQ(Le32(b, 210), 0x66666666u);
  EXPECT_EQ(Le32(b, 214), 0x77777777u);
  EXPECT_EQ(b[218], '0');
  EXPECT_EQ(b[237], '!');
  EXPECT_EQ(EncodeMessageHeader(DecodeMessageHeader(bytes)), bytes);
}

TEST(SquishRecords, IndexAndLastReadRecords) {
  uint8_t bytes[12] = {};
  EncodeIndexRecord({0x01020304, 0x05060708, 0x090A0B0C}, bytes);
  const std::string b = AsString(bytes, 12);
  EXPECT_EQ(Le32(b, 0), 0x01020304u);
  EXPECT_EQ(Le32(b, 4), 0x05060708u);
  EXPECT_EQ(Le32(b, 8), 0x090A0B0Cu);
  EXPECT_EQ(DecodeIndexRecord(bytes), (SquishIndexRecord{0x01020304, 0x05060708, 0x090A0B0C}));
  // The buffer of the index record is used again; a last-read record takes only its first four
  // bytes. The value is signed, and -2 is stored as 0xFFFFFFFE, low byte first.
  EncodeLastRead(-2, bytes);
  EXPECT_EQ(AsString(bytes, 4), "\xFE\xFF\xFF\xFF");
  EXPECT_EQ(DecodeLastRead(bytes), -2);
}

TEST(SquishRecords, NameHash) {
  // The value for "abc" is what shifting by four bits and adding the lowered byte gives: 0x61,
  // 0x672, 0x6783. Eight letters are needed to push bits out at the top, which is where folding
  // matters. Upper and lower case must give the same hash.
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 0},
      {"abc", 0x00006783},
      {"ABC", 0x00006783},
      {"abcdefgh", 0x789ABEF8},  // bits folded into 4-7 stay set
      {"ABCDEFGH", 0x789ABEF8},
  };
  for (auto [name, hash] : cases) EXPECT_EQ(SquishHash(name), hash) << name;
  // Only ASCII letters are lowered.
  EXPECT_NE(SquishHash("\x80"), SquishHash("\x87"));
  // The byte counts as 128; taken as a signed char it would be negative and fill the upper bits of
  // the hash.
  EXPECT_EQ(SquishHash("\x80"), 0x80u);
}

}  // namespace
}  // namespace qv::test::squish
