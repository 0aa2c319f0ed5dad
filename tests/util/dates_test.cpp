/*
 * Checks date handling around a 32-bit packed stamp: packing and unpacking, reading log lines and
 * command-line dates, and the conversion to and from day numbers. Log text is compared through a
 * separate bit-field reader, so an error in UnpackStamp can't hide one in the parser. Stamps are
 * also compared as signed numbers, which makes the order of dates part of what is tested. The
 * letter-raising and month-name helpers are covered here too.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/util/fake_env.h"

namespace qv::util {
namespace {

// The stamp's bit fields, read independently of UnpackStamp.
struct Fields {
  uint32_t year, month, day, hour, minute, second2;
};

Fields FieldsOf(PackedStamp stamp) {
  // Going through uint32_t keeps the shifts from copying the sign bit: a stamp of 2044 or later is
  // negative, and its year field must still read 64 and not a huge number. From the top the fields
  // take 7, 4, 5, 5, 6 and 5 bits; the year counts from 1980 and the seconds are halved.
  const auto b = static_cast<uint32_t>(stamp);
  return {b >> 25, b >> 21 & 15, b >> 16 & 31, b >> 11 & 31, b >> 5 & 63, b & 31};
}

bool operator==(const Fields& a, const Fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second2 == b.second2;
}

// Lets gtest print the fields by name when a comparison fails; without it the output would be raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
  return out << "year field " << f.year << " month " << f.month << " day " << f.day << " "
             << f.hour << ":" << f.minute << " second field " << f.second2;
}

DateTimeRecord Record(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0,
                      uint16_t minute = 0, uint16_t second = 0) {
  DateTimeRecord dt;
  dt.year = year;
  dt.month = month;
  dt.day = day;
  dt.hour = hour;
  dt.minute = minute;
  dt.second = second;
  return dt;
}

TEST(PackStamp, LaysOutTheDosFields) {
  EXPECT_EQ(PackStamp(Record(1994, 4, 14, 9, 47, 11)),
            (14 << 25) | (4 << 21) | (14 << 16) | (9 << 11) | (47 << 5) | 5);
  EXPECT_EQ(PackStamp(Record(1980, 1, 1)), (1 << 21) | (1 << 16));
  // Seconds are stored in steps of two, so 58 and 59 both become 29.
  EXPECT_EQ(PackStamp(Record(1980, 1, 1, 0, 0, 59)), PackStamp(Record(1980, 1, 1, 0, 0, 58)));
}

// Fields are added, not masked, so a value too large for its field spills into the next one up.
// The last expected value shows where that stops: the time half is summed in 16 bits, 0xF800 +
// 0xFFE0 + 0x7FFF leaving 0x77DF, and nothing carries into the date half 0x85DF.
TEST(PackStamp, SumsWrapWithoutMasking) {
  // 1900 lands on the year field of 2028.
  EXPECT_EQ(FieldsOf(PackStamp(Record(1900, 3, 1))).year, 48u);
  // 1900 - 1980 is -80, and modulo the 128 values of the year field that is 48, the same as 2028 -
  // 1980.
  EXPECT_EQ(PackStamp(Record(1900, 3, 1)), PackStamp(Record(2028, 3, 1)));
  // A month of 16 carries into the year field instead of being cut.
  EXPECT_EQ(PackStamp(Record(1990, 16, 0)), PackStamp(Record(1991, 0, 0)));
  // Year field 64 and up is negative, older than anything before it.
  EXPECT_LT(PackStamp(Record(2044, 1, 1)), 0);
  // 2044 gives year field 64, and 64 << 25 is the sign bit. Code that sorts by stamp therefore
  // puts such dates before 1980.
  EXPECT_LT(PackStamp(Record(2044, 1, 1)), PackStamp(Record(1980, 1, 1)));
  // Out-of-range fields must not overflow anything.
  EXPECT_EQ(static_cast<uint32_t>(PackStamp(Record(65535, 65535, 65535, 65535, 65535, 65535))),
            0x85DF77DFu);
}

TEST(UnpackStamp, InvertsPackStamp) {
  // The seconds are even because an odd one would not survive packing. 2043 and 2044 lie on either
  // side of the sign change, and 2107 is the last year that fits, with field 127.
  const std::vector<DateTimeRecord> records = {
      Record(1980, 1, 1, 0, 0, 0),     Record(1994, 4, 14, 9, 47, 10),
      Record(2025, 6, 15, 12, 34, 56), Record(2043, 12, 31, 23, 59, 58),
      Record(2044, 1, 1, 0, 0, 0),     Record(2107, 12, 31, 23, 59, 58),
  };
  for (const DateTimeRecord& r : records) {
    const DateTimeRecord back = UnpackStamp(PackStamp(r));
    EXPECT_EQ(back.year, r.year);
    EXPECT_EQ(back.month, r.month);
    EXPECT_EQ(back.day, r.day);
    EXPECT_EQ(back.hour, r.hour);
    EXPECT_EQ(back.minute, r.minute);
    EXPECT_EQ(back.second, r.second);
  }
  EXPECT_EQ(UnpackStamp(PackStamp(Record(2000, 1, 1, 0, 0, 59))).second, 58);
}

TEST(PackedNow, PacksTheClock) {
  test::FakeEnv env;
  // The seventh value of the clock has no place in the stamp and must not affect it.
  env.clock = {2026, 3, 7, 18, 5, 33, 6};
  EXPECT_EQ(PackedNow(env), PackStamp(Record(2026, 3, 7, 18, 5, 33)));
}

TEST(StampFromLogText, ReadsTheFixedPositions) {
  struct Case {
    std::string text;
    Fields expected;
  };
  // Counted from 0, the day is read at 0, the month at 3, the year at 7, the hour at 11, the
  // minute at 14 and the second at 17. Two-digit years from 80 up belong to the 1900s and the rest
  // to the 2000s, so 99 gives field 19, while 00 gives 20 and 79 gives 99.
  const std::vector<Case> cases = {
      {"14 Apr 94  09:47:11", {14, 4, 14, 9, 47, 5}},
      {"01 Jan 80  00:00:00", {0, 1, 1, 0, 0, 0}},
      {"31 Dec 99  23:59:59", {19, 12, 31, 23, 59, 29}},
      {"31 Dec 99  23:59:58", {19, 12, 31, 23, 59, 29}},
      {"01 Jan 00  00:00:00", {20, 1, 1, 0, 0, 0}},
      {"22 Dec 26  10:00:00", {46, 12, 22, 10, 0, 0}},
      {"15 Jul 43  12:00:00", {63, 7, 15, 12, 0, 0}},
      {"31 Dec 79  23:59:59", {99, 12, 31, 23, 59, 29}},
      // From the log field extractor, with "." before the seconds; the
      // separators are never looked at.
      {"14 Apr 94  09:47.11", {14, 4, 14, 9, 47, 5}},
      {"14xApr/94##09-47+11", {14, 4, 14, 9, 47, 5}},
      // A leading blank converts, a trailing blank gives 0.
      {" 9 Apr 94   9: 7: 1", {14, 4, 9, 9, 7, 0}},
      {"9  Apr 94  9 :7 :1 ", {14, 4, 0, 0, 0, 0}},
      // Characters after the 19th do not count.
      {"14 Apr 94  09:47:11 and more", {14, 4, 14, 9, 47, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsOf(StampFromLogText(c.text)), c.expected) << "'" << c.text << "'";
  }
}

TEST(StampFromLogText, MonthByFirstLetterThenExactNames) {
  struct Case {
    std::string month;
    uint32_t expected;
  };
  // The first letter alone picks a month, in either case; where several months share it, the
  // others need their exact spelling. So J means July unless the text is "Jan" or "Jun", M means
  // May unless it is "Mar", and A means August unless it is "Apr". That is why "JAN" gives 7 and
  // "mar" gives 5.
  const std::vector<Case> cases = {
      {"Jan", 1},  {"Feb", 2},  {"Mar", 3},  {"Apr", 4}, {"May", 5}, {"Jun", 6},
      {"Jul", 7},  {"Aug", 8},  {"Sep", 9},  {"Oct", 10}, {"Nov", 11}, {"Dec", 12},
      {"jun", 7},  {"MAY", 5},  {"JAN", 7},  {"APR", 8},  {"mar", 5},  {"aug", 8},
      {"dec", 12}, {"fxx", 2},  {"nov", 11}, {"o  ", 10}, {"s..", 9},
      // No month starts with these: month 0.
      {"Xyz", 0},  {"bar", 0},  {"   ", 0},  {"1 2", 0},  {"\x84pr", 0},
  };
  for (const Case& c : cases) {
    const std::string text = "14 " + c.month + " 94  09:47:11";
    EXPECT_EQ(FieldsOf(StampFromLogText(text)).month, c.expected) << "'" << c.month << "'";
  }
}

TEST(StampFromLogText, ShortTextsCountMissingCharactersAsAbsent) {
  const std::string full = "14 Apr 94  09:47:11";
  struct Case {
    size_t length;
    Fields expected;
  };
  // A field cut in half is converted from what is left of it, not dropped: length 1 leaves day
  // "1", and length 4 leaves month "A", which falls back to August.
  const std::vector<Case> cases = {
      {0, {20, 0, 0, 0, 0, 0}},   // no year digits: 00, i.e. 2000
      {1, {20, 0, 1, 0, 0, 0}},
      {4, {20, 8, 14, 0, 0, 0}},  // month text "A": not "Apr"
      {6, {20, 4, 14, 0, 0, 0}},
      {8, {29, 4, 14, 0, 0, 0}},  // year "9": 2009
      {9, {14, 4, 14, 0, 0, 0}},
      {13, {14, 4, 14, 9, 0, 0}},
      {16, {14, 4, 14, 9, 47, 0}},
      {18, {14, 4, 14, 9, 47, 0}},  // second "1": field 0
      {19, {14, 4, 14, 9, 47, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsOf(StampFromLogText(full.substr(0, c.length))), c.expected)
        << "length " << c.length;
  }
  // Every prefix is read without touching memory past its end.
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string prefix = full.substr(0, n);
    StampFromLogText(prefix);
  }
}

TEST(StampFromLogText, LogsAfter1999SortAfterOlderOnes) {
  const PackedStamp dec2026 = StampFromLogText("22 Dec 26  10:00:00");
  EXPECT_GT(dec2026, 0);
  EXPECT_GT(dec2026, PackStamp(Record(2025, 11, 30, 23, 59, 58)));
  // Two seconds is the smallest step between stamps, so this is the nearest later neighbour.
  EXPECT_LT(dec2026, PackStamp(Record(2026, 12, 22, 10, 0, 2)));
  EXPECT_EQ(dec2026, PackStamp(Record(2026, 12, 22, 10, 0, 0)));
  EXPECT_GT(StampFromLogText("01 Jan 00  00:00:00"), StampFromLogText("31 Dec 99  23:59:59"));
  // As bare digits 16 would sort before 94; as year fields they are 36 and 14.
  EXPECT_GT(StampFromLogText("01 Jan 16  00:00:00"), StampFromLogText("14 Apr 94  09:47:11"));
}

// The dates of the command line and of the messages: a day that exists,
// 1980-2107, with or without a time of day.
TEST(StampText, ReadAndWritten) {
  struct Case {
    const char* text;
    bool valid;
    const char* shown;  // StampText of what was read
  };
  // Both parts have a fixed form: two-digit month and day, and one blank before the time. A
  // missing time reads as midnight, and the day is checked against the month and leap year, so
  // February 29 passes in 2028 but not in 2026.
  const Case cases[] = {
      {"2026-12-24", true, "2026-12-24 00:00"},
      {"2026-12-24 09:05", true, "2026-12-24 09:05"},
      {"2028-02-29 23:59", true, "2028-02-29 23:59"},
      {"1980-01-01", true, "1980-01-01 00:00"},
      {"2107-12-31 23:59", true, "2107-12-31 23:59"},
      {"2026-02-29", false, ""},
      {"2026-13-01", false, ""},
      {"2026-00-10", false, ""},
      {"1979-12-31", false, ""},
      {"2108-01-01", false, ""},
      {"2026-12-24 24:00", false, ""},
      {"2026-12-24 09:60", false, ""},
      {"2026-12-24T09:05", false, ""},
      {"2026-12-4", false, ""},
      {"24.12.2026", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    PackedStamp stamp = 0;
    // A wrong verdict ends the test here, before a stamp that was never read could be written out.
    ASSERT_EQ(ParseStampText(c.text, &stamp), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(StampText(stamp), c.shown) << c.text;
    }
  }
}

TEST(UpperLetter, RaisesAsciiAndNineCodePageLetters) {
  // Starts from the identity, so a byte named in neither list below must come back unchanged. Byte
  // 133 (à) is one: the code page has no capital for it.
  unsigned char expected[256];
  for (int b = 0; b < 256; ++b) expected[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) expected[b] = static_cast<unsigned char>(b - 32);
  const int pairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128},
                          {145, 146}, {148, 153}, {155, 157}, {164, 165}};
  for (const auto& p : pairs) expected[p[0]] = static_cast<unsigned char>(p[1]);
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, 154 would come back as -102 and fail against the table, hence the
    // cast.
    EXPECT_EQ(static_cast<unsigned char>(UpperLetter(static_cast<char>(b))), expected[b])
        << "byte " << b;
  }
}

// Julian day numbers of known Gregorian dates, both ways.
TEST(DayNumbers, KnownDates) {
  struct Case {
    uint16_t year, month, day;
    uint32_t dayNumber;
  };
  // Neighbouring dates pin the leap rule: 1899-12-31 and 1900-03-01 are 60 days apart, which
  // leaves February 28 days, while 2000-02-29 and 2000-03-01 are one apart.
  const Case cases[] = {
      {0, 3, 1, 1721120},      // the first day the inverse handles
      {1600, 2, 29, 2305507},  // a leap day of a century divisible by 400
      {1899, 12, 31, 2415020},
      {1900, 3, 1, 2415080},   // 1900 has no February 29
      {1970, 1, 1, 2440588},
      {1980, 1, 1, 2444240},
      {2000, 2, 29, 2451604},
      {2000, 3, 1, 2451605},
      {2024, 12, 31, 2460676},
      {2106, 2, 7, 2490298},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(DayNumberFromDate(c.year, c.month, c.day), c.dayNumber);
    DateTimeRecord back = DateFromDayNumber(c.dayNumber);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
  }
}

TEST(DayNumbers, InverseEverywhere) {
  // The range spans 878,880 days, more than six full Gregorian cycles of 146,097 days, so each
  // kind of century year is met. Since the date must lead back to its number, no two numbers may
  // share a date.
  for (uint32_t j = 1721120; j < 2600000; ++j) {
    DateTimeRecord d = DateFromDayNumber(j);
    ASSERT_EQ(DayNumberFromDate(d.year, d.month, d.day), j);
    ASSERT_GE(d.month, 1);
    ASSERT_LE(d.month, 12);
    ASSERT_GE(d.day, 1);
    ASSERT_LE(d.day, 31);
  }
  DateTimeRecord first = DateFromDayNumber(1721120);
  EXPECT_EQ(first.year, 0);
  EXPECT_EQ(first.month, 3);
  EXPECT_EQ(first.day, 1);
}

}  // namespace
TEST(MonthAbbrev, OutsideTheYearIsQuestionMarks) {
  EXPECT_EQ(MonthAbbrev(1), "Jan");
  EXPECT_EQ(MonthAbbrev(12), "Dec");
  // Month 0 does occur: StampFromLogText gives it for a month name it does not know.
  EXPECT_EQ(MonthAbbrev(0), "???");
  EXPECT_EQ(MonthAbbrev(13), "???");
}

}  // namespace qv::util
