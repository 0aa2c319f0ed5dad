#include "logscan/log_fields.h"
#include "logscan/scanners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/dates.h"

namespace qv::logscan {
namespace {

struct FieldCase {
  std::string line;
  std::string expected;
};

// Any extractor: those giving a piece of the line and those making a text.
template <class Extractor>
void ExpectAll(Extractor extract, const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    EXPECT_EQ(std::string(extract(c.line)), c.expected) << "line [" << c.line << "]";
  }
}

TEST(LogFields, LogTimeText) {
  ExpectAll(LogTimeText, {
      {"* 09:47:11  FREQ: FILES", "09:47:11"},
      {"+  9:47:11  Sent X", "09:47:11"},
      {"  10:15:10  SysOp: John Doe", "10:15:10"},
      {"+ 09:4", "09:4"},      // shorter than 10: from position 3 on
      {"+  9", "09"},
      {"ab", ""},
      {"", ""},
      {"1234567890123", "34567890"},
  });
}

TEST(LogFields, SentListEntry) {
  ExpectAll(SentListEntry, {
      {"* 10:15:42  Sent C:\\FILES\\ALLFILES.ZIP; 123456b",
       "C:\\FILES\\ALLFILES.ZIP; 123456b"},
      {"+ 12:34:56  Sent C:\\X.ZIP", "C:\\X.ZIP"},
      {"  09:47:20 Sent D:\\A:B.ZIP", "D:\\A:B.ZIP"},  // the third colon counts
      // Fewer than three colons: the last two characters.
      {"* 10:15  Sent X.ZIP", "IP"},
      {"* 10:15:42  Sent X.ZIP", "IP"},
      {"Sent", "nt"},
      {"", ""},
  });
}

TEST(LogFields, FrontDoorDate) {
  const std::string separator = "----------  Thu 14 Apr 94, FrontDoor 2.12";
  std::string comma30(29, '-');
  comma30 += ",";
  ExpectAll(frontdoor::DateText, {
      {separator, "Thu 14 Apr 94"},
      {comma30, comma30.substr(16, 13)},  // characters 17..29
      {"---- 14 Apr,", "---- 14 Apr"},    // comma before position 14
      {",----", ""},
      {"----------  no comma at all", ""},
  });
}

TEST(LogFields, FrontDoorFields) {
  ExpectAll(frontdoor::SystemText, {
      {"+ 09:47:05  2:280/1234 The Example BBS", " 2:280/1234 The Example BBS"},
      {"+ 09:47:05 ", ""},
      {"+", ""},
  });
  ExpectAll(frontdoor::SysopText, {
      {"  10:15:10  SysOp: John Doe", "John Doe"},
      {"  10:15:10  SysOp: John Doe   ", "John Doe"},
      {"SysOp:", ""},
      {"SysOp:X", ""},  // the character after the marker is dropped
      {"SysOp: X", "X"},
      {"SysOp:      ", ""},
      {"   abcdefghij  ", "ghij"},  // no marker: from position 7 of the stripped line
      {"   x", ""},
      {"      ", ""},
      {"  x SysOp:  John  Doe  ", " John  Doe"},
  });
  ExpectAll(frontdoor::RequestText, {
      {"* 09:47:11  FREQ: FILES", "FILES"},
      {"* 09:47:11  FREQ: VERYLONGFILENAME.ZIP !pw", "VERYLONGFILENAME.ZIP !pw"},
      {"FREQ:", ""},
  });
  ExpectAll(frontdoor::SentName, {
      {"* 10:15:42  Sent C:\\FILES\\ALLFILES.ZIP; 123456b", "ALLFILES.ZIP"},
      {"* 10:15:42  Sent C:\\FILES\\ALLFILES.ZIP", ""},  // no ";"
      {"* 10:15:42  Sent C;\\FILES\\A.ZIP", ""},         // ";" before the last "\"
      {"* 10:15:42  Sent A.ZIP; 1b", "* 10:15:42  Sent A.ZIP"},  // no "\"
  });
}

TEST(LogFields, InterMailFields) {
  ExpectAll(intermail::DateText, {
      {"----------  Thu 14 Apr 94   ", "Thu 14 Apr 94"},
      {"--- short", ""},
  });
  ExpectAll(intermail::SystemText, {
      {"+ 09:47:05  2:280/1234 The Example BBS", "2:280/1234 The Example BBS"},
      {"+ 09:47", ""},
  });
  std::string at20 = "  09:47:11 ABCDEFG requested";  // "requested" at 20
  ASSERT_EQ(at20.find("requested"), 19u);
  ExpectAll(intermail::RequestText, {
      {"  09:47:11 ALLFILES requested", "ALLFILES"},
      {at20, "ABCDEFG"},  // characters 12..18
      {"  09:47:11 A requested", "A"},
      {"  09:47:11 requested", ""},
      {"requested", ""},
  });
  ExpectAll(intermail::SentName, {
      {"  09:47:20 Sent C:\\FILES\\ALLFILES.ZIP", "ALLFILES.ZIP"},
      {"  09:47:20 Sent C:\\FILES\\ALLFILES.ZIP   ", "ALLFILES.ZIP"},
      {"  09:47:20 Sent ALLFILES.ZIP  ", "  09:47:20 Sent ALLFILES.ZIP"},
  });
}

TEST(LogFields, SentLineFilter) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"* 09:47:20  Sent C:\\FILES\\ALLFILES.ZIP; 12345b", true},
      {"* 09:47:20  Sent-Z C:\\FILES\\NODELIST.A14; 12345b", true},
      {"* 09:47:20  Sent C:\\OUT\\0000FFFE.MO1; 2048b", false},
      {"* 09:47:20  Sent C:\\OUT\\00EF0003.TH0; 2048b", false},
      {"* 09:47:20  Sent C:\\OUT\\12345678.PKT; 512b", false},
      {"* 09:47:20  Sent C:\\OUT\\0001000A.REQ; 20b", false},
      {"* 09:47:20  Sent C:\\TIC\\FILE0001.TIC; 300b", false},
      {"* 09:47:20  Sent C:\\MY.SUB\\ALLFILES.ZIP; 1b", false},  // whole line
      {"* 09:47:20  Sent C:\\FILES\\X.NOW; 1b", false},
      {"* 09:47:20  sent C:\\FILES\\ALLFILES.ZIP; 1b", false},   // case
      {"* 09:47:20  Send C:\\FILES\\ALLFILES.ZIP; 1b", false},
      {"* 09:47:20  Sent C:\\FILES\\ALLFILES.mo1; 1b", true},
      // Each dot of the line counts, the last one too.
      {"* 09:47:20  Sent C:\\A.B\\X.ZIP; 1b.PKT", false},
      {"* 09:47:20  Sent C:\\A..TU", false},
      {"* 09:47:20  Sent C:\\A.ZIP.SA", false},
      {"* 09:47:20  Sent C:\\A.ZIP.S", true},
  };
  for (const auto& [line, sent] : cases) {
    EXPECT_EQ(IsSentFileLine(line), sent) << line;
  }
}

TEST(LogFields, TimeLines) {
  EXPECT_TRUE(IsTimeLine("+ 09:47:11  Sent"));
  EXPECT_TRUE(IsTimeLine("  09:47:11"));
  EXPECT_TRUE(IsTimeLine(": 09:47"));      // first ":" at 1
  EXPECT_TRUE(IsTimeLine("abcd:"));
  EXPECT_FALSE(IsTimeLine("+ 9:47:11"));   // first ":" at 4
  EXPECT_FALSE(IsTimeLine("---------- Thu 14 Apr 94"));
  EXPECT_FALSE(IsTimeLine(""));
}

TEST(LogFields, LineStamp) {
  const util::PackedStamp expected =
      util::StampFromLogText("14 Apr 94  09:47.11");
  EXPECT_EQ(LogLineStamp("Thu 14 Apr 94", "09:47:11"), expected);
  EXPECT_EQ(LogLineStamp("  14 Apr 94 ", "09:47:11"), expected);  // 9 after trim
  const util::DateTimeRecord fields = util::UnpackStamp(expected);
  EXPECT_EQ(fields.year, 1994);
  EXPECT_EQ(fields.month, 4);
  EXPECT_EQ(fields.day, 14);
  EXPECT_EQ(fields.hour, 9);
  EXPECT_EQ(fields.minute, 47);
  EXPECT_EQ(fields.second, 10);
  // A two-digit year of this century sorts after the last one.
  EXPECT_GT(LogLineStamp("Mon 02 Jan 23", "00:00:00"),
            LogLineStamp("Fri 31 Dec 99", "23:59:58"));
  // A time whose 6th character is no ":" stands as it is.
  EXPECT_EQ(LogLineStamp("Thu 14 Apr 94", "09:47.11"), expected);
  // An 8-character date (one-digit day) loses 4 characters: the stamp is
  // that of "r 94" and unusable, but it is made without fault.
  EXPECT_EQ(LogLineStamp("4 Apr 94", "09:47:11"),
            util::StampFromLogText("r 94  09:47.11"));
  EXPECT_EQ(LogLineStamp("", ""), util::StampFromLogText("  "));
}

}  // namespace
}  // namespace qv::logscan
