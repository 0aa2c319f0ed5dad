// Opening, creating and posting into an Ezycom area: the files and every
// byte the poster's path writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "msgbase/area_factory.h"
#include "msgbase/ezycom/ezycom_area.h"
#include "platform/posix_env.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/ezycom/ezycom_fixture.h"

namespace qv::test::ezycom {
namespace {

namespace fs = std::filesystem;
using msgbase::EzycomArea;

// The host's own environment. Tests that must set the clock or count file calls wrap it in a
// FaultEnv instead.
platform::Env& Real() { return platform::DefaultEnv(); }

// Expected stamps are built here by hand, so that a mistake in the area's own packing cannot hide
// in them. Years count from 1980 in the bits from 25 up, and the low five bits, below the minutes,
// stay zero. 1999-12-31 23:59 gives 0x279FBF60: 0x279F for the date half, 0xBF60 for the time
// half.
uint32_t Packed(int year, int month, int day, int hour, int minute) {
  return uint32_t(year - 1980) << 25 | uint32_t(month) << 21 |
         uint32_t(day) << 16 | uint32_t(hour) << 11 | uint32_t(minute) << 5;
}

// Encodes a header and compares it with a record built separately by the fixture. The numbers
// mostly have bytes that differ from each other, so a swapped byte order or a field at the wrong
// offset changes the result.
TEST(EzycomLayout, RecordSizesAndOffsets) {
  EXPECT_EQ(msgbase::kEzycomHeaderSize, 186u);
  EXPECT_EQ(msgbase::kEzycomFastEntrySize, 8u);

  msgbase::EzycomHeader h;
  h.replyTo = 0x0102;
  h.firstReply = 0x0304;
  h.textStart = 0x05060708;
  h.textLength = 0x090A0B0C;
  h.destAddress = {2, 250, 1, 7};
  h.origAddress = {3, 634, 12, 0};
  h.cost = 0x1122;
  h.attributes = 0x48;
  h.netAttributes = 0x81;
  h.postStamp = int32_t(Packed(1999, 12, 31, 23, 59));
  h.receivedStamp = 0x7EADBEEF;
  h.toName = "Recipient Name";
  h.fromName = std::string(40, 'f');  // cut to 35
  h.subject = "Subject";
  uint8_t bytes[186];
  // Filled with a value other than zero first, so that a byte the encoder fails to write shows up
  // in the comparison below.
  std::fill(std::begin(bytes), std::end(bytes), 0xEE);
  msgbase::EncodeEzycomHeader(h, bytes);
  std::string record(reinterpret_cast<char*>(bytes), 186);

  RawHeader expected;
  expected.replyTo = 0x0102;
  expected.firstReply = 0x0304;
  expected.textStart = 0x05060708;
  expected.textLength = 0x090A0B0C;
  uint16_t dest[4] = {2, 250, 1, 7}, orig[4] = {3, 634, 12, 0};
  std::copy(dest, dest + 4, expected.dest);
  std::copy(orig, orig + 4, expected.orig);
  expected.cost = 0x1122;
  expected.attributes = 0x48;
  expected.netAttributes = 0x81;
  expected.postStamp = Packed(1999, 12, 31, 23, 59);
  expected.receivedStamp = 0x7EADBEEF;
  expected.toName = "Recipient Name";
  expected.fromName = std::string(35, 'f');
  expected.subject = "Subject";
  EXPECT_EQ(record, HeaderBytes(expected));  // unused bytes are zero

  // Decoding must undo the encoding, except that the cut name comes back with 35 characters, not
  // the 40 that were set.
  msgbase::EzycomHeader back = msgbase::DecodeEzycomHeader(bytes);
  EXPECT_EQ(back.textStart, h.textStart);
  EXPECT_EQ(back.destAddress, h.destAddress);
  EXPECT_EQ(back.origAddress, h.origAddress);
  EXPECT_EQ(back.postStamp, h.postStamp);
  EXPECT_EQ(back.fromName, std::string(35, 'f'));
  EXPECT_EQ(back.subject, "Subject");

  // Stored low byte first: four bytes of name checksum, two of area number, two of message number.
  // Message 0x1234 therefore ends the entry as 34 12.
  msgbase::EzycomFastEntry entry{0xA1B2C3D4, 7, 0x1234};
  uint8_t fast[8];
  msgbase::EncodeEzycomFastEntry(entry, fast);
  // The length is given because the entry holds a zero byte, the high half of area 7, at which a
  // plain C string would end.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fast), 8),
            std::string("\xD4\xC3\xB2\xA1\x07\x00\x34\x12", 8));
}

TEST(EzycomLayout, NameChecksumIsUninvertedCrcOfTheRaisedName) {
  // The standard check value 0xCBF43926, not inverted.
  EXPECT_EQ(msgbase::EzycomNameCrc("123456789"), ~0xCBF43926u);
  // Letter case does not matter to the checksum, but a trailing blank does: names are not trimmed
  // before they are summed.
  EXPECT_EQ(msgbase::EzycomNameCrc("sysop"), msgbase::EzycomNameCrc("SYSOP"));
  EXPECT_NE(msgbase::EzycomNameCrc("sysop"), msgbase::EzycomNameCrc("SYSOP "));
  // With no characters to work on, the start value comes out as it is, since there is no inversion
  // at the end to turn it into 0.
  EXPECT_EQ(msgbase::EzycomNameCrc(""), 0xFFFFFFFFu);
}

// The group subdirectory and the three-digit names, created by OpenArea.
TEST(EzycomOpen, AreaNumberChoosesGroupDirectoryAndNames) {
  // A hundred areas share a group directory, and the hundreds end at the round number: (number -
  // 1) / 100 + 1 gives 1 for 100, 2 for 101 and 200, and 10 for 999. The number takes the first
  // four characters of the area path and may be padded with zeros or with blanks on either side.
  struct Case {
    std::string number;
    std::string header, text;
  } cases[] = {
      {"0007", "AREA1/msgh007.bbs", "AREA1/msgt007.bbs"},
      {"7   ", "AREA1/msgh007.bbs", "AREA1/msgt007.bbs"},
      {" 100", "AREA1/msgh100.bbs", "AREA1/msgt100.bbs"},
      {"0101", "AREA2/msgh101.bbs", "AREA2/msgt101.bbs"},
      {"0200", "AREA2/msgh200.bbs", "AREA2/msgt200.bbs"},
      {"0999", "AREA10/msgh999.bbs", "AREA10/msgt999.bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EzycomBase base;
    // OpenArea makes files but no group directory, so the ones the cases need beyond AREA1 must be
    // there first.
    for (const char* group : {"AREA2", "AREA10"}) {
      fs::create_directory(base.dir().path() / "base" / group);
    }
    EzycomArea area(Real());
    area.SetAreaPath(c.number + base.BaseDir());
    EXPECT_EQ(area.OpenArea(), 0);
    fs::path dir = base.dir().path() / "base";
    EXPECT_TRUE(fs::exists(dir / c.header));
    EXPECT_TRUE(fs::exists(dir / c.text));
    // stoi skips leading blanks, stops at trailing ones and reads decimal in spite of leading
    // zeros, so it suits each of the padded forms.
    EXPECT_EQ(area.GetBoardNumber(), uint16_t(std::stoi(c.number)));
    area.CloseArea();
  }
}

TEST(EzycomOpen, MissingAreaCreatesItsFilesAndTheSharedFiles) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  // A missing area is no error: it opens as an empty one, with count and highest number both 0.
  EXPECT_EQ(area.GetMessageCount(), 0);
  EXPECT_EQ(area.GetHighestNumber(), 0);
  area.CloseArea();
  fs::path dir = base.dir().path() / "base";
  EXPECT_EQ(fs::file_size(dir / "AREA1/msgh007.bbs"), 0u);
  EXPECT_EQ(fs::file_size(dir / "AREA1/msgt007.bbs"), 0u);
  EXPECT_EQ(ReadHostFile(dir / "msgfast.bbs"), "");
  // One byte for each area here and one 16-bit word for each in the counters below, so both files
  // have room for 1024 areas from the start. The recipient index starts empty and grows with the
  // posts.
  EXPECT_EQ(ReadHostFile(dir / "msgexprt.bbs"), std::string(1024, '\0'));
  EXPECT_EQ(ReadHostFile(dir / "msgcount.bbs"), std::string(2048, '\0'));
}

TEST(EzycomOpen, ExistingFilesAreKeptWhateverTheirCase) {
  EzycomBase base;
  fs::path dir = base.dir().path() / "base";
  WriteHostFile(dir / "MSGFAST.BBS", "12345678");
  // Filled with ones, because a fresh counter file is all zeros and would otherwise look the same
  // as one left alone.
  WriteHostFile(dir / "MsgCount.Bbs", std::string(2048, '\x01'));
  // A text file without its header file: its bytes survive the creation.
  WriteHostFile(dir / "AREA1/MSGT007.BBS", "old text\r");
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  area.CloseArea();
  EXPECT_EQ(ReadHostFile(dir / "MSGFAST.BBS"), "12345678");
  EXPECT_EQ(ReadHostFile(dir / "MsgCount.Bbs"), std::string(2048, '\x01'));
  EXPECT_EQ(ReadHostFile(dir / "AREA1/MSGT007.BBS"), "old text\r");
  // On a host that tells case apart, a second file in lower case would split the data between two
  // files of the same DOS name.
  EXPECT_FALSE(fs::exists(dir / "msgfast.bbs"));
  EXPECT_FALSE(fs::exists(dir / "AREA1/msgt007.bbs"));
  // Only the header file was missing, so only it is made.
  EXPECT_TRUE(fs::exists(dir / "AREA1/msgh007.bbs"));
}

TEST(EzycomOpen, MissingGroupDirectoryIsPathNotFound) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(101));  // AREA2 does not exist
  EXPECT_EQ(area.OpenArea(), platform::kPathNotFound);
  EXPECT_FALSE(fs::exists(base.dir().path() / "base" / "AREA2"));
}

// An area path as long as the configuration record holds, with a drive
// letter or without: the base directory is kept whole, and the files of
// the area are made and found below it.
TEST(EzycomOpen, AreaPathsOf255Characters) {
  TempDir dir;
  // Pieces are joined by backslashes and then cut to the exact length. At 251 that is five full
  // directories and a last one of a single letter; at 248 it is four full ones and one of 48
  // letters. Neither length ends in a backslash.
  auto nested = [](size_t length) {  // directories of 49 characters
    std::string path;
    while (path.size() < length) path += (path.empty() ? "" : "\\") + std::string(49, 'd');
    return path.substr(0, length);
  };
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir.path().string()));
  // Four digits and 251 characters make 255, and so do four digits, the three of the drive and 248
  // characters.
  for (const std::string& spec : {"0001" + nested(251), "0001C:\\" + nested(248)}) {
    ASSERT_EQ(spec.size(), 255u);
    // Drops the digits, and the drive with its backslash where there is one, which leaves the part
    // below the directory that stands for drive C.
    std::string host = spec.substr(spec[4] == 'C' ? 7 : 4);
    std::replace(host.begin(), host.end(), '\\', '/');
    // Lower case, where the other tests have AREA1: the group directory too is found whatever its
    // case.
    fs::create_directories(dir.path() / host / "area1");
    TestMessage m;
    // The path serves as the message text as well, so reading it back proves that the message
    // landed in the area of this path.
    m.lines = {spec};
    EXPECT_EQ(PostOnce(Real(), AreaFormat::kEzycom, spec, m), 0) << spec;
    EXPECT_TRUE(fs::exists(dir.path() / host / "area1" / "msgh001.bbs")) << spec;
    EzycomArea area(Real());
    area.SetAreaPath(spec);
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(1);
    area.ReadHeader();
    EXPECT_EQ(area.GetLine(255), spec);
  }
  // The map is a default beyond this test, so later tests must not find drive C pointing into its
  // temporary directory.
  platform::SetDefaultDrives(platform::DriveMap());
}

// Numbers outside 1-999 and texts that are no number are refused before
// any file is touched, by every operation that would write.
TEST(EzycomOpen, BadAreaNumbersAreRefusedAndNothingIsWritten) {
  // The cases include both neighbours of the valid range, a sign, a digit followed by a letter,
  // and blanks alone.
  for (std::string number : {"0000", "1000", "9999", "-007", "abcd", "7x  ", "    ", ""}) {
    SCOPED_TRACE("[" + number + "]");
    EzycomBase base;
    auto before = SnapshotOf(base.dir().path());
    test::FaultEnv env(Real());
    EzycomArea area(env);
    // The empty case sets an empty path. With the base directory behind it, the directory's first
    // four characters would stand where the number belongs.
    area.SetAreaPath(number.empty() ? std::string() : number + base.BaseDir());
    EXPECT_EQ(area.OpenArea(), EzycomArea::kBadAreaNumber);
    EXPECT_EQ(area.CreateArea(0, 0), EzycomArea::kBadAreaNumber);
    area.StartNewMessage();
    area.AddLine("text");
    EXPECT_EQ(area.WriteMessage(), EzycomArea::kBadAreaNumber);
    // This call returns no code to check, so the read below has to show that the value was not
    // kept.
    area.SetLastRead(0, 5);
    EXPECT_EQ(area.GetLastRead(0), 0);
    EXPECT_EQ(SnapshotOf(base.dir().path()), before);
    // Stricter than the unchanged snapshot: not even an open or a read may have gone through the
    // environment.
    EXPECT_EQ(env.Calls(test::Operation::kAny), 0u);
  }
}

// Both messages go through one opened area, so the second must be placed behind the first without
// reopening. The area is closed before the files are looked at.
TEST(EzycomWrite, FirstAndSecondMessageByteForByte) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  TestMessage first;
  ASSERT_EQ(PostMessage(area, first), 0);
  EXPECT_EQ(area.GetMsgNumber(), 1);
  TestMessage second;
  second.to = "Joe Point";
  second.lines = {"only line"};
  ASSERT_EQ(PostMessage(area, second), 0);
  EXPECT_EQ(area.GetMsgNumber(), 2);
  EXPECT_EQ(area.GetMessageCount(), 2);
  EXPECT_EQ(area.GetHighestNumber(), 2);
  area.CloseArea();

  // Each line ends in a CR and one NUL closes the message: 8 + 1 + 8 + 1 + 1 = 19 bytes, then 9 +
  // 1 + 1 = 11. The lengths are given so that the NUL is part of the string.
  const std::string text1 = std::string("line one\rline two\r\0", 19);
  const std::string text2 = std::string("only line\r\0", 11);
  EXPECT_EQ(base.Text(7), text1 + text2);

  std::vector<RawHeader> headers = base.Headers(7);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(base.Bytes(AreaName(7, 'H')).size(), 2 * 186u);
  const RawHeader& h = headers[0];
  EXPECT_EQ(h.replyTo, 0);
  EXPECT_EQ(h.firstReply, 0);
  EXPECT_EQ(h.textStart, 0u);
  EXPECT_EQ(h.textLength, 19u);
  EXPECT_EQ(h.dest[0], 2);
  EXPECT_EQ(h.dest[1], 250);
  EXPECT_EQ(h.dest[2], 1);
  EXPECT_EQ(h.dest[3], 0);
  EXPECT_EQ(h.orig[1], 250);
  EXPECT_EQ(h.cost, 0);
  EXPECT_EQ(h.attributes, EzycomArea::kLocal);
  EXPECT_EQ(h.netAttributes, 0);
  EXPECT_EQ(h.extraAttributes, 0);
  EXPECT_EQ(h.postStamp, Packed(2024, 5, 14, 21, 7));  // seconds dropped
  // The message is not marked received, yet this field is not left at zero: it starts out equal to
  // the post stamp.
  EXPECT_EQ(h.receivedStamp, h.postStamp);
  EXPECT_EQ(h.toName, "Sysop");
  EXPECT_EQ(h.fromName, "Sysop");
  EXPECT_EQ(h.subject, "Quorvane Report");
  // A text starts where the one before it ends, NUL included: 0 + 19 = 19.
  EXPECT_EQ(headers[1].textStart, 19u);
  EXPECT_EQ(headers[1].textLength, 11u);
  EXPECT_EQ(headers[1].toName, "Joe Point");

  std::string fast = base.Bytes("MsgFast.Bbs");
  ASSERT_EQ(fast.size(), 16u);
  EXPECT_EQ(Le32(fast, 0), msgbase::EzycomNameCrc("Sysop"));
  EXPECT_EQ(Le16(fast, 4), 7);
  EXPECT_EQ(Le16(fast, 6), 1);
  // The entry matches the name in capitals although the message was addressed to "Joe Point".
  EXPECT_EQ(Le32(fast, 8), msgbase::EzycomNameCrc("JOE POINT"));
  EXPECT_EQ(Le16(fast, 12), 7);
  EXPECT_EQ(Le16(fast, 14), 2);

  std::string counts = base.Bytes("MsgCount.Bbs");
  ASSERT_EQ(counts.size(), 2048u);
  EXPECT_EQ(Le16(counts, 12), 2);  // word 6 is area 7
  // With the area's two bytes taken out, the other 2046 must still be zero: a post touches no
  // other area's count.
  EXPECT_EQ(counts.substr(0, 12) + counts.substr(14), std::string(2046, '\0'));
  EXPECT_EQ(base.Bytes("MsgExprt.Bbs"), std::string(1024, '\0'));
}

TEST(EzycomWrite, DateAndTimeTextsBecomeThePostStamp) {
  struct Case {
    std::string date, time;
    // Unsigned, because years from 2044 on set the top bit: 2079 is 99 years after 1980, and 64 <<
    // 25 is already 0x80000000. Two-digit years from 80 up belong to the 1900s and those below to
    // the 2000s, as "80" and "79" in the cases show.
    uint32_t stamp;
  } cases[] = {
      {"12-31-99", "23:59", Packed(1999, 12, 31, 23, 59)},
      {"01-02-05", "08:05:06", Packed(2005, 1, 2, 8, 5)},
      {"02-29-80", "00:00", Packed(1980, 2, 29, 0, 0)},
      {"07-04-79", "12:30", Packed(2079, 7, 4, 12, 30)},
  };
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  for (const Case& c : cases) {
    TestMessage m;
    m.date = c.date;
    m.time = c.time;
    ASSERT_EQ(PostMessage(area, m), 0);
    // No seek is needed: after a post the area stands on the new message.
    area.ReadHeader();
    EXPECT_EQ(area.GetDate(), c.date);
    // The time reads back as hours and minutes only, so "08:05:06" returns as "08:05".
    EXPECT_EQ(area.GetTime(), c.time.substr(0, 5));
  }
  area.CloseArea();
  std::vector<RawHeader> headers = base.Headers(7);
  ASSERT_EQ(headers.size(), std::size(cases));
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(headers[i].postStamp, cases[i].stamp) << cases[i].date;
  }
}

TEST(EzycomWrite, MessageWithoutDateOrTimeTakesTheClock) {
  EzycomBase base;
  test::FaultEnv env(Real());
  // The stamp expected below uses the first five values; the last two must leave no trace in it.
  env.SetTime({2023, 3, 9, 14, 45, 10, 4});
  EzycomArea area(env);
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  area.StartNewMessage();
  area.AddLine("no date");
  ASSERT_EQ(area.WriteMessage(), 0);
  area.CloseArea();
  EXPECT_EQ(base.Headers(7).at(0).postStamp, Packed(2023, 3, 9, 14, 45));
}

// The stored text always ends in CR and one NUL: a missing CR is added,
// a final CR (or CR LF) is not doubled.
TEST(EzycomWrite, TextEndsInCarriageReturnAndOneNul) {
  // A text ending in CR LF gets only the NUL, an empty one still stores two bytes, and a NUL
  // inside the text neither ends nor shortens it.
  struct Case {
    std::string composed, stored;
  } cases[] = {
      {"abc", std::string("abc\r\0", 5)},
      {"abc\r", std::string("abc\r\0", 5)},
      {"abc\r\n", std::string("abc\r\n\0", 6)},
      {"a\rb", std::string("a\rb\r\0", 5)},
      {"", std::string("\r\0", 2)},
      {std::string("x\0y", 3), std::string("x\0y\r\0", 5)},
  };
  for (const Case& c : cases) {
    EzycomBase base;
    EzycomArea area(Real());
    area.SetAreaPath(base.Spec(7));
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(c.composed);
    ASSERT_EQ(area.WriteMessage(), 0);
    area.CloseArea();
    EXPECT_EQ(base.Text(7), c.stored);
    // The length in the header counts the added ending too, so "abc" is recorded as 5.
    EXPECT_EQ(base.Headers(7).at(0).textLength, c.stored.size());
  }
}

// Only 16001 characters fit, the ending included: the text is cut so that
// the CR and the NUL still follow, and nothing else is stored.
TEST(EzycomWrite, OverlongTextIsCutButStillEnds) {
  // 15999 letters, the CR and the NUL make exactly 16001. At 15999 it makes no difference whether
  // the CR was given or added; at 16000 one letter has to go. 70000 is more than 16 bits hold: a
  // count that wrapped would keep 4464 letters instead of 15999.
  struct Case {
    size_t letters;
    bool endWithCR;
    size_t kept;  // letters stored
  } cases[] = {
      {15998, true, 15998}, {15999, false, 15999}, {15999, true, 15999},
      {16000, false, 15999}, {20000, true, 15999}, {70000, false, 15999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    EzycomBase base;
    EzycomArea area(Real());
    area.SetAreaPath(base.Spec(7));
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(std::string(c.letters, 'x'));
    if (c.endWithCR) area.AddChar('\r');
    ASSERT_EQ(area.WriteMessage(), 0);
    std::string expected = std::string(c.kept, 'x') + std::string("\r\0", 2);
    EXPECT_EQ(base.Text(7), expected);
    EXPECT_LE(expected.size(), 16001u);
    EXPECT_EQ(base.Headers(7).at(0).textLength, expected.size());

    // Read back: at most 16000 characters, the letters and the CR.
    area.SeekFirst(1);
    area.ReadHeader();
    size_t letters = 0;
    bool sawCR = false;
    // The end shows only once a read goes past the last character, so the test comes after
    // GetChar, and the character returned by that last read is not counted.
    for (char ch = area.GetChar(); !area.EndOfText(); ch = area.GetChar()) {
      if (ch == 'x') ++letters;
      if (ch == '\r') sawCR = true;
    }
    EXPECT_EQ(letters, c.kept);
    EXPECT_TRUE(sawCR);
    area.CloseArea();
  }
}

// What TextCapacity promises: lines of that many bytes, their CRs
// included, read back whole.
TEST(EzycomWrite, TextOfTheCapacityIsStoredWhole) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  TestMessage m;
  m.lines.clear();
  std::string text;
  // Each line starts with its own number, so a lost, repeated or swapped line would show in the
  // comparison.
  for (int i = 0; text.size() < area.TextCapacity(); ++i) {
    std::string line = std::to_string(i) + " " + std::string(70, 'r');
    // The last line is cut to leave room for its CR, which makes the text hit the capacity
    // exactly. The loop runs only while at least one byte is free, so the subtraction cannot wrap;
    // with just one free, the line is empty and its CR fills the byte.
    line = line.substr(0, std::min<size_t>(line.size(), area.TextCapacity() - text.size() - 1));
    m.lines.push_back(line);
    text += line + "\r";
  }
  ASSERT_EQ(text.size(), area.TextCapacity());
  ASSERT_EQ(PostMessage(area, m), 0);
  area.SeekFirst(1);
  area.ReadHeader();
  std::string read;
  for (char ch = area.GetChar(); !area.EndOfText(); ch = area.GetChar()) read += ch;
  EXPECT_EQ(read, text);
}

TEST(EzycomWrite, ReceivedMessageGetsNoRecipientEntry) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  area.StartNewMessage();
  area.SetToName("Someone");
  area.SetReceived(true);
  area.AddLine("seen");
  ASSERT_EQ(area.WriteMessage(), 0);
  area.CloseArea();
  // The message is still counted below: being received keeps it out of the recipient index, not
  // out of the counter.
  EXPECT_EQ(base.Bytes("MsgFast.Bbs"), "");
  EXPECT_EQ(Le16(base.Bytes("MsgCount.Bbs"), 12), 1);
  EXPECT_EQ(base.Headers(7).at(0).attributes, EzycomArea::kReceived);
}

// The export bit goes by the mail type; only a pending message sets the
// area's byte in "MsgExprt.Bbs".
TEST(EzycomWrite, ExportPendingByMailType) {
  // Type 0 has no export bit, while types 1 and 2 each use their own, so the same request ends in
  // three different attribute bytes.
  struct Case {
    uint16_t mailType;
    uint8_t bit;
  } cases[] = {{0, 0}, {1, 0x20}, {2, 0x02}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mailType);
    EzycomBase base;
    EzycomArea area(Real());
    area.SetAreaPath(base.Spec(7));
    ASSERT_EQ(area.OpenArea(), 0);
    // Set before the message is marked, since the type decides which bit SetExportPending uses.
    area.SetMailType(c.mailType);
    area.StartNewMessage();
    area.SetExportPending(true);
    // With type 0 the request has no effect, and this already shows before anything is written.
    EXPECT_EQ(area.IsExportPending(), c.bit != 0);
    area.AddLine("out");
    ASSERT_EQ(area.WriteMessage(), 0);
    area.CloseArea();
    EXPECT_EQ(base.Headers(7).at(0).attributes, c.bit);
    std::string flags = base.Bytes("MsgExprt.Bbs");
    ASSERT_EQ(flags.size(), 1024u);
    // Area numbers start at 1 and the bytes at 0, so area 7 has byte 6.
    EXPECT_EQ(flags[6], c.bit != 0 ? '\x01' : '\0');
    EXPECT_EQ(flags.substr(0, 6) + flags.substr(7), std::string(1023, '\0'));
  }
}

TEST(EzycomWrite, MissingSharedFilesAreNotCreatedByWriting) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  fs::path dir = base.dir().path() / "base";
  for (const char* name : {"msgfast.bbs", "msgexprt.bbs", "msgcount.bbs"}) {
    fs::remove(dir / name);
  }
  // A message waiting for export has a use for all three shared files; without the mail type and
  // the mark, the export flags would not be needed at all.
  area.SetMailType(1);
  area.StartNewMessage();
  area.SetExportPending(true);
  area.AddLine("x");
  EXPECT_EQ(area.WriteMessage(), 0);
  // The post succeeds and the message gets its number even with the counter file gone.
  EXPECT_EQ(area.GetMsgNumber(), 1);
  area.CloseArea();
  for (const char* name : {"msgfast.bbs", "msgexprt.bbs", "msgcount.bbs"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

// A counter file cut short: the count starts from 0 and the file grows to
// hold the area's word.
TEST(EzycomWrite, ShortCounterFileGrowsToTheAreaWord) {
  EzycomBase base;
  // Holds the whole word of area 1, which is 5, and half of the word of area 2. Area 7's word lies
  // beyond the end.
  base.Put("MsgCount.Bbs", std::string("\x05\x00\x09", 3));
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  ASSERT_EQ(PostMessage(area, TestMessage{}), 0);
  area.CloseArea();
  std::string counts = base.Bytes("MsgCount.Bbs");
  // The file grows only as far as needed, 12 bytes before the area's word and the 2 of the word
  // itself, not to the full 2048. Area 1 keeps its count.
  ASSERT_EQ(counts.size(), 14u);
  EXPECT_EQ(Le16(counts, 0), 5);
  EXPECT_EQ(Le16(counts, 12), 1);
}

TEST(EzycomWrite, WithoutOpenAreaNothingIsWritten) {
  EzycomBase base;
  auto before = SnapshotOf(base.dir().path());
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  area.StartNewMessage();
  area.AddLine("x");
  // The area number is a valid one, so the refusal comes from the missing OpenArea alone. Writing
  // does not open the area by itself.
  EXPECT_EQ(area.WriteMessage(), platform::kFileNotOpen);
  EXPECT_EQ(SnapshotOf(base.dir().path()), before);
}

}  // namespace
}  // namespace qv::test::ezycom
