// The formatting routines the message-base formats share.
#include "msgbase/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv::msgbase {
namespace {

// Pins down, with literal input and expected output, how message data turns into text and back:
// addresses, dates and times, words of a line, fixed-width fields and the CRC. The tests share no
// state, so they can run in any order. ParseNodeAddress is checked under two rules that read the
// same text differently. Malformed input has expected results too: unreadable numbers become 0,
// missing words come back empty and an impossible month prints as question marks.
TEST(AddressToText, PointOnlyWhenNotZero) {
  EXPECT_EQ(AddressToText({2, 250, 1, 0}), "2:250/1");
  EXPECT_EQ(AddressToText({2, 250, 1, 7}), "2:250/1.7");
  EXPECT_EQ(AddressToText({}), "0:0/0");
  EXPECT_EQ(AddressToText({65535, 65535, 65535, 65535}),
            "65535:65535/65535.65535");
}

struct AddressCase {
  const char* text;
  NetAddress address;
};

void ExpectAddresses(AddressRule rule, const std::vector<AddressCase>& cases) {
  for (const AddressCase& c : cases) {
    EXPECT_EQ(ParseNodeAddress(c.text, rule), c.address) << '"' << c.text << '"';
  }
}

// The board's own address: each part between the separators of the whole
// text, blanks in front of a number only.
TEST(ParseNodeAddress, TheBoardAddress) {
  // A number counts only when its separator closes it, so "2:250" yields zone 2 but net 0. In
  // "2:250 /1" the blank after 250 spoils the net, and 65536 is one beyond the largest part and
  // becomes 0.
  ExpectAddresses(AddressRule::kBoardAddress, {
      {"2:250/1", {2, 250, 1, 0}},
      {" 1:234/567 ", {1, 234, 567, 0}},
      {"2: 250/ 1", {2, 250, 1, 0}},
      {"250/1", {0, 250, 1, 0}},
      {"2:250", {2, 0, 0, 0}},
      {"2:250/1.5", {2, 250, 1, 5}},
      {"2:250/1.", {2, 250, 1, 0}},
      {"2:250/x", {2, 250, 0, 0}},
      {"2:250 /1", {2, 0, 1, 0}},
      {"65535:65536/1", {65535, 0, 1, 0}},
      {"-1:2/3", {0, 2, 3, 0}},
      {"1/2:3", {0, 0, 0, 0}},
      {"2:250/1@fidonet", {2, 250, 0, 0}},
      {"", {0, 0, 0, 0}},
  });
}

// An address stored in a message: the parts in turn, any of them left out,
// blanks around each, a domain ignored.
TEST(ParseNodeAddress, AStoredAddress) {
  // Here a number with nothing after it is the node, so "2:250" gives node 250 where the board
  // rule gives none. In "1/2:3" everything before the colon is taken as the zone, which is
  // unreadable and becomes 0, leaving 3 as the node.
  ExpectAddresses(AddressRule::kStoredAddress, {
      {"2:280/1", {2, 280, 1, 0}},
      {"2:280/1.5", {2, 280, 1, 5}},
      {"2:280/1.x", {2, 280, 1, 0}},
      {"  2:280/1.0  ", {2, 280, 1, 0}},
      {"280/1", {0, 280, 1, 0}},
      {"1", {0, 0, 1, 0}},
      {"", {0, 0, 0, 0}},
      {".3", {0, 0, 0, 3}},
      {"2:280/1.5@fidonet", {2, 280, 1, 5}},
      {"x:280/1", {0, 280, 1, 0}},
      {"2:abc/1", {2, 0, 1, 0}},
      {"2:280/node", {2, 280, 0, 0}},
      {"2:65536/1", {2, 0, 1, 0}},
      {"2:65535/1", {2, 65535, 1, 0}},
      {"2:250", {2, 0, 250, 0}},
      {"2:250 /1", {2, 250, 1, 0}},
      {"1/2:3", {0, 0, 3, 0}},
  });
}

TEST(Crc32, CheckValueOfTheNineDigits) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : std::string("123456789")) {
    crc = UpdateCrc32(static_cast<uint8_t>(c), crc);
  }
  // UpdateCrc32 leaves the final inversion to its caller, as it does the all-ones start.
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(kCrc32Table[0], 0u);
  // Entry 128 is the reflected polynomial itself: seven shifts bring its single bit to the bottom,
  // and the eighth applies the polynomial once.
  EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
}

TEST(PackedTexts, DateAndTimeWithLeadingZeros) {
  util::DateTimeRecord dt{2005, 12, 31, 8, 5, 6};
  int32_t stamp = util::PackStamp(dt);
  EXPECT_EQ(PackedToDateText(stamp), "12-31-05");
  EXPECT_EQ(PackedToTimeText(stamp), "08:05:06");
  EXPECT_EQ(PackedToDateText(util::PackStamp({1999, 1, 2, 0, 0, 0})),
            "01-02-99");
  EXPECT_EQ(PackedToDateText(util::PackStamp({2000, 1, 2, 0, 0, 0})),
            "01-02-00");
}

TEST(DateTimeOfTexts, FieldsAndTheYearWindow) {
  // Two-digit years from 80 up belong to the 1900s and those below to the 2000s, so "79" means
  // 2079. An unreadable or absent year counts as 00 and gives 2000.
  struct Case {
    const char* date;
    const char* time;
    DateTimeRecord record;
  } cases[] = {
      {"03-05-24", "14:07", {2024, 3, 5, 14, 7, 0}},
      {"12-31-99", "23:59:58", {1999, 12, 31, 23, 59, 0}},
      {"01-01-80", "00:00", {1980, 1, 1, 0, 0, 0}},
      {"01-01-79", " 9:05", {2079, 1, 1, 9, 5, 0}},
      {"3 -5 -24", "9 :7 ", {2024, 3, 5, 9, 7, 0}},  // blanks after a digit too
      {"1", "", {2000, 1, 0, 0, 0, 0}},
      {"xx-yy-zz", "ab:cd", {2000, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const DateTimeRecord r = DateTimeOfTexts(c.date, c.time);
    EXPECT_EQ(r.year, c.record.year) << c.date;
    EXPECT_EQ(r.month, c.record.month) << c.date;
    EXPECT_EQ(r.day, c.record.day) << c.date;
    EXPECT_EQ(r.hour, c.record.hour) << c.time;
    EXPECT_EQ(r.minute, c.record.minute) << c.time;
    // Seconds are dropped even when the text has them: "23:59:58" yields 0.
    EXPECT_EQ(r.second, 0) << c.time;
  }
}

TEST(WordOfText, WordsSplitAtBlanksTabsAndSemicolons) {
  const std::string intl = "INTL 2:250/1 2:250/7";
  EXPECT_EQ(WordOfText(intl, 1), "INTL");
  EXPECT_EQ(WordOfText(intl, 2), "2:250/1");
  EXPECT_EQ(WordOfText(intl, 3), "2:250/7");
  EXPECT_EQ(WordOfText(intl, 4), "");
  // A semicolon directly before a word stays with it, while in the next case the one followed by a
  // blank is skipped as a separator.
  EXPECT_EQ(WordOfText("a;b", 2), ";b");
  EXPECT_EQ(WordOfText(" \t a \t; ;b", 2), ";b");
  EXPECT_EQ(WordOfText("", 1), "");
  EXPECT_EQ(WordOfText("   ", 1), "");
}

TEST(FormatDateMask, TokensFilledInPlace) {
  util::DateTimeRecord dt{1996, 3, 5, 9, 7, 4};
  EXPECT_EQ(FormatDateMask(dt, "MM-DD-YY"), "03-05-96");
  // The hour is padded with a blank, unlike the other numbers, which get a leading zero.
  EXPECT_EQ(FormatDateMask(dt, "HH:II"), " 9:07");
  EXPECT_EQ(FormatDateMask(dt, "DD NNN YY"), "05 Mar 96");
  EXPECT_EQ(FormatDateMask(dt, "yyyy/mm/dd"), "1996/03/05");
  EXPECT_EQ(FormatDateMask(dt, "HH:II:SS"), " 9:07:04");
  EXPECT_EQ(FormatDateMask({2001, 13, 1, 14, 0, 0}, "NNN HH"), "??? 14");
  // The mask is cut to 15 characters; text outside tokens stays.
  EXPECT_EQ(FormatDateMask(dt, "at DD.MM.YYYY, HH"), "at 05.03.1996, ");
}

TEST(FixedFields, CutAtNulAndLeaveTheRest) {
  uint8_t field[36];
  // The filler shows which bytes TextToFixed really writes.
  std::memset(field, 'x', sizeof field);
  TextToFixed(std::string(40, 'N'), 36, field);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 35),
            std::string(35, 'N'));
  EXPECT_EQ(field[35], 0);
  std::memset(field, 'x', sizeof field);
  TextToFixed("abc", 36, field);
  // The explicit length keeps the NUL inside the expected string; the x behind it proves the rest
  // of the field is left alone.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 5), std::string("abc\0x", 5));
  EXPECT_EQ(TextFromFixed(field, 36), "abc");
  // Without a NUL, the given width alone must end the read.
  const uint8_t noNul[3] = {'a', 'b', 'c'};
  EXPECT_EQ(TextFromFixed(noNul, 3), "abc");
  EXPECT_EQ(TextFromFixed(noNul, 2), "ab");
}

}  // namespace
}  // namespace qv::msgbase
