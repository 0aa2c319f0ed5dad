// The records at their offsets, the name checksum, the times and the
// bounds of the subfield walk.
#include <gtest/gtest.h>

#include <cstring>

#include "msgbase/jam/jam_area.h"
#include "tests/msgbase/jam/jam_fixture.h"

namespace qv::test::jam {
namespace {

using namespace msgbase;

// The encoder writes through a raw pointer, so the string gets its full size first.
std::string Encoded(const JamMessageHeader& h) {
  std::string bytes(kJamMessageHeaderSize, '\0');
  EncodeJamMessageHeader(h, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// Checked against literals because the fixture's own reader counts with 8 and 76, not with these
// constants.
TEST(JamRecords, Sizes) {
  EXPECT_EQ(kJamBaseHeaderSize, 1024u);
  EXPECT_EQ(kJamMessageHeaderSize, 76u);
  EXPECT_EQ(kJamSubfieldHeadSize, 8u);
  EXPECT_EQ(kJamIndexRecordSize, 8u);
  EXPECT_EQ(kJamLastReadRecordSize, 16u);
}

// Every field at its offset: each gets a value of its own.
TEST(JamRecords, MessageHeaderFieldsAtTheirOffsets) {
  JamMessageHeader h;
  h.signature = kJamSignature;
  h.revision = 0x0201;
  h.reserved = 0x0403;
  // Listed in file order: entry i belongs at offset 8 + 4 * i, so the 17 fields fill bytes 8 to 75
  // and end the 76-byte header.
  uint32_t* longs[] = {&h.subfieldLength, &h.timesRead,   &h.msgIdCrc,
                       &h.replyIdCrc,     &h.replyTo,     &h.firstReply,
                       &h.nextReply,      &h.writtenTime, &h.receivedTime,
                       &h.processedTime,  &h.messageNumber, &h.attributes,
                       &h.attributes2,    &h.textOffset,  &h.textLength,
                       &h.passwordCrc,    &h.cost};
  // The low byte is the field's own offset, so a swapped pair shows. Entry 0 gets 0x11000008;
  // entry 16 wraps past 32 bits to 0x21000048.
  for (size_t i = 0; i < std::size(longs); ++i) *longs[i] = 0x11000000u * uint32_t(i + 1) + 8 + 4 * i;
  std::string bytes = Encoded(h);
  EXPECT_EQ(bytes.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(Le16(bytes, 4), 0x0201);
  EXPECT_EQ(Le16(bytes, 6), 0x0403);
  for (size_t i = 0; i < std::size(longs); ++i) {
    EXPECT_EQ(Le32(bytes, 8 + 4 * i), *longs[i]) << "offset " << 8 + 4 * i;
  }
  JamMessageHeader back = DecodeJamMessageHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  // The encoder's bytes were checked above, so equal bytes here mean the decoder took every field
  // back from its place.
  EXPECT_EQ(Encoded(back), bytes);
}

TEST(JamRecords, BaseHeaderIndexAndLastRead) {
  JamBaseHeader b;
  b.signature = kJamSignature;
  b.createdTime = 0x01020304;
  b.modCounter = 5;
  b.activeCount = 6;
  b.passwordCrc = kJamNoCrc;
  b.baseNumber = 100;
  b.reserved[0] = 0xAA;
  // The reserved bytes start at 24, so index 999 lands on 1023, the last byte of the header.
  b.reserved[999] = 0xBB;
  std::string bytes(1024, '\0');
  EncodeJamBaseHeader(b, reinterpret_cast<uint8_t*>(bytes.data()));
  EXPECT_EQ(bytes.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(Le32(bytes, 4), 0x01020304u);
  EXPECT_EQ(Le32(bytes, 8), 5u);
  EXPECT_EQ(Le32(bytes, 12), 6u);
  EXPECT_EQ(Le32(bytes, 16), kJamNoCrc);
  EXPECT_EQ(Le32(bytes, 20), 100u);
  EXPECT_EQ(uint8_t(bytes[24]), 0xAA);
  EXPECT_EQ(uint8_t(bytes[1023]), 0xBB);
  JamBaseHeader back = DecodeJamBaseHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(back.baseNumber, 100u);
  EXPECT_EQ(back.reserved, b.reserved);

  std::string index(8, '\0');
  // An offset of -1 must be stored as all one bits and come back negative, not as 4294967295.
  EncodeJamIndexRecord({0xCADBBE3Du, -1}, reinterpret_cast<uint8_t*>(index.data()));
  EXPECT_EQ(Le32(index, 0), 0xCADBBE3Du);
  EXPECT_EQ(Le32(index, 4), 0xFFFFFFFFu);
  EXPECT_EQ(DecodeJamIndexRecord(reinterpret_cast<const uint8_t*>(index.data())).headerOffset, -1);

  std::string lastRead(16, '\0');
  EncodeJamLastReadRecord({1, 2, 3, -4}, reinterpret_cast<uint8_t*>(lastRead.data()));
  EXPECT_EQ(Le32(lastRead, 0), 1u);
  EXPECT_EQ(Le32(lastRead, 4), 2u);
  EXPECT_EQ(Le32(lastRead, 8), 3u);
  EXPECT_EQ(Le32(lastRead, 12), 0xFFFFFFFCu);
}

TEST(JamRecords, NameCrc) {
  EXPECT_EQ(JamNameCrc("abc"), 0xCADBBE3Du);
  EXPECT_EQ(JamNameCrc("ABC"), 0xCADBBE3Du);
  // With no final inversion, an empty name leaves the starting value.
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  // Only A-Z are lowered: code page 437 letters stay as they are.
  EXPECT_NE(JamNameCrc("\x8E"), JamNameCrc("\x84"));
  // The standard check value, inverted back.
  EXPECT_EQ(JamNameCrc("123456789"), 0xCBF43926u ^ 0xFFFFFFFFu);
}

struct TimeCase {
  DateTimeRecord dt;
  uint32_t seconds;
};

TEST(JamTimes, ConversionsBothWays) {
  // Seconds count from 1970 as unsigned 32 bits with no time zone shift: 1980 is 3652 days of
  // 86400. The last row is the highest value the field can hold.
  const TimeCase cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1980, 1, 1, 0, 0, 0}, 315532800},
      {{2000, 2, 29, 12, 30, 15}, 951827415},
      {{2024, 5, 14, 21, 7, 0}, 1715720820},
      {{2038, 1, 19, 3, 14, 8}, 0x80000000u},  // past the signed range
      {{2079, 12, 31, 23, 59, 59}, 3471292799u},
      {{2106, 2, 7, 6, 28, 15}, 0xFFFFFFFFu},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(JamTimeFromDateTime(c.dt), c.seconds);
    DateTimeRecord back = DateTimeFromJamTime(c.seconds);
    EXPECT_EQ(back.year, c.dt.year);
    EXPECT_EQ(back.month, c.dt.month);
    EXPECT_EQ(back.day, c.dt.day);
    EXPECT_EQ(back.hour, c.dt.hour);
    EXPECT_EQ(back.minute, c.dt.minute);
    EXPECT_EQ(back.second, c.dt.second);
  }
  // A DOS stamp of 1996-03-05 09:07:10.
  util::DateTimeRecord dos{1996, 3, 5, 9, 7, 10};
  // DOS stamps count seconds in steps of two, so the even 10 survives the packing.
  EXPECT_EQ(JamTimeFromPacked(util::PackStamp(dos)), JamTimeFromDateTime(dos));
}

// Subfields must lie wholly inside the bytes given; the first one that
// does not ends the walk, whatever its length field says.
TEST(JamSubfields, WalkStaysInside) {
  std::string bytes;
  // The length is passed apart from the data so that a head can claim more than follows it.
  auto add = [&](uint16_t kind, const std::string& data, uint32_t length) {
    std::string head(8, '\0');
    head[0] = char(kind);
    head[1] = char(kind >> 8);
    PutLe32(head, 4, length);
    bytes += head + data;
  };
  add(3, "Sysop", 5);
  add(2, "", 0);
  add(6, "Subject", 7);
  // 13 + 8 + 15 = 36, where the damaged subfield will start.
  const uint32_t good = uint32_t(bytes.size());
  // 8 is one more than the 7 bytes that follow. 0xFFFFFFF8 plus the 8-byte head wraps to 0 in 32
  // bits, so a check that simply adds them would accept it and never move on.
  for (uint32_t length : {8u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF8u}) {
    SCOPED_TRACE(length);
    std::string damaged = bytes;
    std::string tail(8, '\0');
    tail[0] = 2;
    PutLe32(tail, 4, length);
    damaged += tail + "1234567";  // one byte short of a length of 8
    std::vector<std::pair<uint16_t, std::string>> seen;
    uint32_t pos = 0;
    uint16_t kind = 0;
    std::string_view data;
    while (NextJamSubfield(reinterpret_cast<const uint8_t*>(damaged.data()),
                           uint32_t(damaged.size()), &pos, &kind, &data)) {
      seen.emplace_back(kind, std::string(data));
    }
    // The refused subfield must not move pos.
    EXPECT_EQ(pos, good);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(uint16_t(3), std::string("Sysop")));
    // A length of 0 is a subfield of its own, not the end of the walk.
    EXPECT_EQ(seen[1], std::make_pair(uint16_t(2), std::string()));
    EXPECT_EQ(seen[2], std::make_pair(uint16_t(6), std::string("Subject")));
  }
  // A head cut short ends the walk too.
  uint32_t pos = 0;
  uint16_t kind = 0;
  std::string_view data;
  // The buffer holds more, but the size given is one byte short of a head, and that size is the
  // limit.
  EXPECT_FALSE(NextJamSubfield(reinterpret_cast<const uint8_t*>(bytes.data()), 7, &pos,
                               &kind, &data));
}

}  // namespace
}  // namespace qv::test::jam
