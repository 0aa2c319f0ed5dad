// The Fido message directory on real files: composing byte by byte
// against the header table, reading, walking, last-read pointers, damaged
// files, failures at every file operation and writers racing each other.
#include "msgbase/fido/fido_area.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/posix_env.h"
#include "tests/support/area_messages.h"
#include "tests/support/fault_env.h"
#include "tests/support/le_bytes.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "util/dates.h"

namespace qv::msgbase {
namespace {

namespace fs = std::filesystem;
using test::FaultEnv;
using test::Operation;
using qv::test::PutLe16;
using qv::test::PutLe32;
using qv::test::TempDir;

// --- Building message files from the header table, independently of the
// code under test.

struct Header {
  // Texts go into the header without a length check, so the caller must give texts that already
  // fit their fields. Fields left out stay empty or zero, which makes HeaderBytes({}) a header of
  // 190 zero bytes.
  std::string from, to, subject, dateText;
  uint16_t destNode = 0, origNode = 0, cost = 0, origNet = 0, destNet = 0;
  uint32_t written = 0, arrived = 0;
  uint16_t replyTo = 0, attributes = 0, firstReply = 0;
};

// Replaces as many bytes as the text has, so the header keeps its length and later offsets stay
// right. No NUL is written: the terminator is the zero byte already there, and a text longer than
// its field would run into the next one.
void PutText(std::string& bytes, size_t offset, const std::string& text) {
  bytes.replace(offset, text.size(), text);
}

// A packed stamp as the format stores it: the date word, then the time word.
void PutStamp(std::string& bytes, size_t offset, uint32_t stamp) {
  // The two words go in separately because storing the whole 32-bit value little-endian would put
  // the low word, the time, first.
  PutLe16(bytes, offset, static_cast<uint16_t>(stamp >> 16));
  PutLe16(bytes, offset + 2, static_cast<uint16_t>(stamp));
}

// The offsets are written out as numbers so that a wrong offset in the code under test cannot also
// slip into the expectation. The names have 36 bytes each, the subject 72 and the date text 20,
// from 144 to 163. Bytes 164 and 165 are set by no line here and are therefore expected to be
// zero.
std::string HeaderBytes(const Header& h) {
  std::string bytes(190, '\0');
  PutText(bytes, 0, h.from);
  PutText(bytes, 36, h.to);
  PutText(bytes, 72, h.subject);
  PutText(bytes, 144, h.dateText);
  PutLe16(bytes, 166, h.destNode);
  PutLe16(bytes, 168, h.origNode);
  PutLe16(bytes, 170, h.cost);
  PutLe16(bytes, 172, h.origNet);
  PutLe16(bytes, 174, h.destNet);
  PutStamp(bytes, 176, h.written);
  PutStamp(bytes, 180, h.arrived);
  PutLe16(bytes, 184, h.replyTo);
  PutLe16(bytes, 186, h.attributes);
  PutLe16(bytes, 188, h.firstReply);
  return bytes;
}

uint32_t Packed(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                uint16_t minute, uint16_t second) {
  return static_cast<uint32_t>(
      util::PackStamp({year, month, day, hour, minute, second}));
}

// The clock is fixed so that the arrival stamp of a new message is known in advance and whole
// files can be compared byte for byte. It differs on purpose-built data from the dates written,
// 1996 for example, so a mix-up of the two stamps would show.
const platform::LocalTime kClock{2024, 3, 5, 14, 7, 32, 2};

// The messages of a directory. Anything else left behind must be empty: a
// fresh unique name whose deletion failed.
std::map<std::string, std::string> Messages(const fs::path& dir) {
  std::map<std::string, std::string> messages;
  for (const auto& [name, bytes] : test::SnapshotOf(dir)) {
    // The comparison is exact in case, so only names ending in lower-case ".msg" count. The length
    // check keeps a file called just ".msg" out of the messages.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") {
      messages[name] = bytes;
    } else {
      EXPECT_EQ(bytes, "") << name;
    }
  }
  return messages;
}

// The tests set relative area paths such as "msgs" and look for the results below dir_.path(), so
// they depend on relative paths resolving inside the temporary directory.
class FidoAreaTest : public ::testing::Test {
 protected:
  FidoAreaTest() { env_.SetTime(kClock); }

  // A message as the report poster composes it (test::PostMessage posts
  // it).
  static test::TestMessage Report(const std::string& subject,
                                  const std::vector<std::string>& lines,
                                  NetAddress dest = {2, 250, 1, 0},
                                  NetAddress orig = {2, 250, 1, 0}) {
    // The date is month-day-year, so "03-05-96" is 5 March 1996. The addresses are zone, net, node
    // and point; with the default point 0 a post gets an INTL line but no FMPT or TOPT line.
    test::TestMessage m;
    m.from = m.to = "Jane Sysop";
    m.subject = subject;
    m.lines = lines;
    m.dest = dest;
    m.orig = orig;
    m.date = "03-05-96";
    m.time = "14:07:32";
    m.replyTo = 0;
    return m;
  }

  // The bytes of a Report posted with the default addresses.
  std::string PostedBytes(const std::string& subject, const std::string& text) {
    // The written stamp has 0 seconds although the date text says 32, while the arrival stamp
    // takes its seconds from kClock. The local attribute belongs to messages sent through
    // test::PostMessage; a message composed directly with the setters does not get it, as
    // EveryHeaderFieldAtItsOffset shows.
    Header h;
    h.from = h.to = "Jane Sysop";
    h.subject = subject;
    h.dateText = "05 Mar 96  14:07:32";
    h.destNode = h.origNode = 1;
    h.destNet = h.origNet = 250;
    h.written = Packed(1996, 3, 5, 14, 7, 0);
    h.arrived = Packed(2024, 3, 5, 14, 7, 32);
    h.attributes = FidoArea::kLocal;
    return HeaderBytes(h) + "\x01INTL 2:250/1 2:250/1\r" + text;
  }

  void MakeDir(const std::string& name = "msgs") {
    fs::create_directories(dir_.path() / name);
  }

  TempDir dir_;
  // The wrapper passes calls on to the default environment, and also counts operations and open
  // handles and can make a chosen call fail. An area under test must be built on env_, or on a
  // wrapper around it, for those counts to mean anything.
  FaultEnv env_{platform::DefaultEnv()};
};

// An empty directory starts at 2, so number 1 is left unused. The area path is given in upper case
// while the directory on disk is lower case, so the path must be matched without regard to case.
TEST_F(FidoAreaTest, FirstMessageIsNumberTwoInLowerCase) {
  MakeDir();
  FidoArea area(env_);
  area.SetAreaPath("MSGS");
  ASSERT_EQ(test::PostMessage(area, Report("Quorvane Report", {"one", "two"})), 0);
  EXPECT_EQ(area.GetMsgNumber(), 2);
  auto files = test::SnapshotOf(dir_.path() / "msgs");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, "2.msg");
  EXPECT_EQ(files["2.msg"], PostedBytes("Quorvane Report", "one\rtwo\r"));
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

// Only names that are a number followed by .msg, in either case, take part. Here those are 1 and
// 7, so the count is 2, the highest is 7 and the post becomes 8; 12.txt and x7.msg must not push
// the number up. The trailing backslash of the area path must not matter either.
TEST_F(FidoAreaTest, NextNumberIsAboveTheHighestNumberedName) {
  MakeDir();
  for (const char* name : {"1.MSG", "7.MSG", "ABC.MSG", "12.txt", "x7.msg"}) {
    dir_.Write(std::string("msgs/") + name, "");
  }
  FidoArea area(env_);
  area.SetAreaPath("msgs\\");
  EXPECT_EQ(area.GetHighestNumber(), 7);
  EXPECT_EQ(area.GetMessageCount(), 2);
  ASSERT_EQ(test::PostMessage(area, Report("s", {})), 0);
  EXPECT_EQ(area.GetMsgNumber(), 8);
  EXPECT_TRUE(dir_.Exists("msgs/8.msg"));
}

// A post reads the directory's names once, whatever the directory holds:
// the work file's name and the message's need no look-up of other cases.
TEST_F(FidoAreaTest, APostReadsTheDirectoryOnce) {
  for (int existing : {0, 3, 40}) {
    SCOPED_TRACE(existing);
    fs::remove_all(dir_.path() / "msgs");
    MakeDir();
    // Numbers start at 2 and the extension changes case between odd and even ones, so a look-up by
    // exact name would miss half of them. With 40 files they run from 2 to 41 and the new message
    // gets 42; with none it gets 2.
    for (int n = 2; n < 2 + existing; ++n) {
      dir_.Write("msgs/" + std::to_string(n) + (n % 2 ? ".MSG" : ".msg"), "");
    }
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    // The counter runs for the whole life of env_, so the value before the post is subtracted. It
    // is read after SetAreaPath to measure the post alone.
    const uint64_t searches = env_.Calls(Operation::kFindFirst);
    ASSERT_EQ(test::PostMessage(area, Report("s", {"text"})), 0);
    EXPECT_EQ(env_.Calls(Operation::kFindFirst) - searches, 1u);
    EXPECT_EQ(area.GetMsgNumber(), 2 + existing);
  }
}

TEST_F(FidoAreaTest, EveryHeaderFieldAtItsOffset) {
  MakeDir();
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  area.StartNewMessage();
  area.SetDestAddress({3, 634, 12, 0});
  area.SetOrigAddress({2, 250, 1, 0});
  // Overlong texts are cut to leave room for the NUL: 40 characters become 35 in the 36-byte name
  // field, and the 80 of the subject become 71 in its 72 bytes.
  area.SetFromName(std::string(40, 'F'));
  area.SetToName("Recipient");
  area.SetSubject(std::string(80, 'S'));
  area.SetCost(0x0102);
  // The header has 16 bits for this number, so 0x12345 is stored as its low word, 0x2345.
  area.SetReplyTo(0x12345);
  area.SetFirstReply(9);
  area.SetDate("12-31-05");
  area.SetTime("23:59");
  area.SetPrivate(true);
  area.SetCrash(true);
  area.SetKillSent(true);
  area.SetReceiptRequest(true);
  area.SetConfirmRequest(true);
  area.SetFreq(true);
  // Clearing one attribute must leave the others alone, so crash is set together with them,
  // cleared here and missing from the expected attributes.
  area.SetCrash(false);
  area.AddText("text");
  area.AddChar('\r');
  ASSERT_EQ(area.WriteMessage(), 0);
  Header h;
  h.from = std::string(35, 'F');
  h.to = "Recipient";
  h.subject = std::string(71, 'S');
  h.dateText = "31 Dec 05  23:59:00";
  h.destNode = 12;
  h.destNet = 634;
  h.origNode = 1;
  h.origNet = 250;
  h.cost = 0x0102;
  h.replyTo = 0x2345;
  h.firstReply = 9;
  h.written = Packed(2005, 12, 31, 23, 59, 0);
  h.arrived = Packed(2024, 3, 5, 14, 7, 32);
  h.attributes = FidoArea::kPrivate | FidoArea::kKillSent |
                 FidoArea::kReceiptRequest | FidoArea::kConfirmRequest |
                 FidoArea::kFreq;
  // The INTL line names the destination first and the origin second, and neither part carries a
  // point.
  EXPECT_EQ(dir_.Read("msgs/2.msg"),
            HeaderBytes(h) + "\x01INTL 3:634/12 2:250/1\rtext\r");
}

TEST_F(FidoAreaTest, ControlLinesForPointsAndIntlWithoutPoints) {
  MakeDir();
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  ASSERT_EQ(test::PostMessage(area, Report("s", {"body"}, {2, 250, 1, 0}, {2, 250, 1, 5})),
            0);
  std::string bytes = dir_.Read("msgs/2.msg");
  EXPECT_EQ(bytes.substr(190), "\x01" "FMPT 5\r\x01INTL 2:250/1 2:250/1\rbody\r");

  ASSERT_EQ(test::PostMessage(area, Report("s", {}, {1, 2, 3, 4}, {5, 6, 7, 8})), 0);
  // With points on both sides the order is TOPT, FMPT, INTL. The header has no field for points
  // and zones, so these lines are the only place where they are kept.
  EXPECT_EQ(dir_.Read("msgs/3.msg").substr(190),
            "\x01TOPT 4\r\x01" "FMPT 8\r\x01INTL 1:2/3 5:6/7\r");

  // Without zones there is no INTL line; the mail type changes nothing;
  // other control lines are lines of the text.
  test::TestMessage net = Report("s", {"x"}, {0, 2, 3, 0}, {0, 6, 7, 0});
  net.mailType = kMailNet;
  ASSERT_EQ(test::PostMessage(area, net), 0);
  EXPECT_EQ(dir_.Read("msgs/4.msg").substr(190), "x\r");
  area.StartNewMessage();
  // AddKludge ends its line with a carriage return, while AddText adds nothing, so the file ends
  // right after the last letter. No address was set for this message, and so no INTL line appears.
  area.AddKludge("\x01MSGID: 2:250/1 12345678");
  area.AddText("no line end");
  ASSERT_EQ(area.WriteMessage(), 0);
  EXPECT_EQ(dir_.Read("msgs/5.msg").substr(190),
            "\x01MSGID: 2:250/1 12345678\rno line end");
}

TEST_F(FidoAreaTest, DateAndTimeTexts) {
  MakeDir();
  struct Case {
    const char* date;
    const char* time;
    const char* header;
  } cases[] = {
      {"03-05-96", "14:07", "05 Mar 96  14:07:00"},
      {"03-05-96", "14:07:32", "05 Mar 96  14:07:32"},
      {"13-01-99", "00:00", "01 ??? 99  00:00:00"},
      {"01-02-03-04", "01:02:03:04", "02 Jan 03  01:02:03"},
  };
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  for (const Case& c : cases) {
    area.StartNewMessage();
    area.SetDate(c.date);
    area.SetTime(c.time);
    ASSERT_EQ(area.WriteMessage(), 0);
    std::string bytes =
        dir_.Read("msgs/" + std::to_string(area.GetMsgNumber()) + ".msg");
    // The text has 19 characters, so the comparison over 20 bytes also covers the terminating NUL.
    EXPECT_EQ(bytes.substr(144, 20), std::string(c.header) + '\0') << c.date;
  }
}

TEST_F(FidoAreaTest, WhatIsWrittenReadsBack) {
  MakeDir();
  FidoArea writer(env_);
  writer.SetAreaPath("msgs");
  writer.StartNewMessage();
  writer.SetDestAddress({3, 634, 12, 4});
  writer.SetOrigAddress({2, 250, 1, 5});
  writer.SetFromName("From Name");
  writer.SetToName("To Name");
  writer.SetSubject("Subject");
  writer.SetCost(77);
  // The value is above 32767, so reading the field as a signed 16-bit number would show up as a
  // negative result.
  writer.SetReplyTo(40000);
  writer.SetFirstReply(3);
  writer.SetDate("07-04-01");
  writer.SetTime("09:30:15");
  writer.SetReceived(true);
  writer.SetSent(true);
  writer.SetFileAttach(true);
  writer.SetIsReceipt(true);
  writer.AddLine("first line");
  writer.AddLine("second");
  ASSERT_EQ(writer.WriteMessage(), 0);

  // A second object does the reading, so nothing can come from what the writer still holds in
  // memory.
  FidoArea reader(env_);
  reader.SetAreaPath("msgs");
  reader.SeekFirst(1);
  ASSERT_TRUE(reader.SeekFound());
  reader.ReadHeader();
  EXPECT_EQ(reader.GetFromName(), "From Name");
  EXPECT_EQ(reader.GetToName(), "To Name");
  EXPECT_EQ(reader.GetSubject(), "Subject");
  EXPECT_EQ(reader.GetCost(), 77);
  EXPECT_EQ(reader.GetReplyTo(), 40000);
  EXPECT_EQ(reader.GetFirstReply(), 3);
  EXPECT_EQ(reader.GetDate(), "07-04-01");
  // Only hours and minutes come back, although the seconds were given and stored.
  EXPECT_EQ(reader.GetTime(), "09:30");
  // The parts come from different places: net and node from the header words, the zones from the
  // INTL line, and the points from TOPT and FMPT.
  EXPECT_EQ(reader.GetDestAddress(), (NetAddress{3, 634, 12, 4}));
  EXPECT_EQ(reader.GetOrigAddress(), (NetAddress{2, 250, 1, 5}));
  EXPECT_TRUE(reader.IsReceived() && reader.IsSent() && reader.IsFileAttach() &&
              reader.IsReceipt());
  EXPECT_FALSE(reader.IsLocal() || reader.IsPrivate() || reader.IsCrash() ||
               reader.IsKillSent() || reader.IsFreq() ||
               reader.IsReceiptRequest() || reader.IsConfirmRequest());
  EXPECT_FALSE(reader.IsDeleted());
  // The message counts as pending for export even though it is marked sent and is not marked
  // local.
  EXPECT_TRUE(reader.IsExportPending());
  std::vector<std::string> lines;
  while (!reader.EndOfText()) lines.push_back(reader.GetLine(79));
  // Control lines are returned as ordinary lines. The last entry is empty because the end of text
  // is not yet reported after the final carriage return; it takes one more GetLine to meet it.
  EXPECT_EQ(lines, (std::vector<std::string>{"\x01TOPT 4", "\x01" "FMPT 5",
                                             "\x01INTL 3:634/12 2:250/1",
                                             "first line", "second", ""}));
  reader.RewindText();
  EXPECT_EQ(reader.GetChar(), '\x01');
  // Positions count from the start of the file: the text begins at 190, after the header, and one
  // character has been read.
  EXPECT_EQ(reader.GetTextPosition(), 191);

  // Without an INTL line both zones are the default zone, 1.
  dir_.Write("msgs/5.msg", HeaderBytes({}) + "plain\r");
  // The file was created after the reader had found message 2, so the step forward must notice new
  // files and skip the gap at 3 and 4.
  reader.SeekNext();
  ASSERT_EQ(reader.GetMsgNumber(), 5);
  reader.ReadHeader();
  EXPECT_EQ(reader.GetDestAddress().zone, 1);
  EXPECT_EQ(reader.GetOrigAddress().zone, 1);
}

// The generic line reader, over message texts.
TEST_F(FidoAreaTest, GetLineWrapsAtTheLimit) {
  MakeDir();
  struct Case {
    std::string text;
    uint16_t limit;
    // A line breaks after the last space that fits, and that space stays with it: with limit 10,
    // "one two three" gives "one two " and then "three". A word longer than the limit is cut hard.
    // When the cut falls just before spaces, one of them is dropped, so "abcde  fg" at 5 continues
    // with " fg". Line feeds and the byte 0x8D are left out. A last line without a carriage return
    // also counts as wrapped.
    std::vector<std::pair<std::string, bool>> lines;  // line, wrapped
  } cases[] = {
      {"one two three\r", 10, {{"one two ", true}, {"three", false}}},
      {"abcdefgh\r", 5, {{"abcde", true}, {"fgh", false}}},
      {"abcde  fg\r", 5, {{"abcde", true}, {" fg", false}}},
      {"a\r  b\r", 10, {{"a", false}, {"  b", false}}},
      {"a\nb\x8D" "c\r", 10, {{"abc", false}}},
      {"\rx", 10, {{"", false}, {"x", true}}},
      {"one two", 4, {{"one ", true}, {"two", true}}},
  };
  int number = 2;
  for (const Case& c : cases) {
    dir_.Write("msgs/" + std::to_string(number) + ".msg",
               HeaderBytes({}) + c.text);
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    area.SetPosition(number++);
    area.ReadHeader();
    for (const auto& [line, wrapped] : c.lines) {
      // The end must not be reported while expected lines remain, even when the next one is empty.
      // Stopping here avoids a flood of follow-up failures.
      ASSERT_FALSE(area.EndOfText()) << c.text;
      EXPECT_EQ(area.GetLine(c.limit), line) << c.text;
      EXPECT_EQ(area.LineWasWrapped(), wrapped) << c.text << " / " << line;
    }
    // Reading past the last line gives an empty string, and only after this call is the end of
    // text required to be reported.
    EXPECT_EQ(area.GetLine(c.limit), "") << c.text;
    EXPECT_TRUE(area.EndOfText()) << c.text;
  }
}

// The date text comes first; a text of no known layout gives the stamp of
// the date written, in the order of the format or in the reverse order
// that this system wrote before.
TEST_F(FidoAreaTest, DateWrittenStampWhenTheTextIsUnknown) {
  MakeDir();
  const uint32_t stamp = Packed(2001, 7, 4, 9, 30, 0);
  // Swaps the two words. Stored little-endian, this value puts the date word at 176 and the time
  // word at 178, which is the order of the format; the unswapped stamp puts the time word first,
  // the reverse order.
  const uint32_t timeFirst = stamp << 16 | stamp >> 16;
  struct Case {
    // When neither word order gives a valid stamp, as with 0, all bits set or month 13, the fixed
    // texts "09-06-89" and "19:76" are expected, odd minutes included. In the last case the stamp
    // is valid but disagrees with the readable text, and the text wins.
    const char* text;
    uint32_t stored;  // put little-endian as one long, as bytes 176-179
    const char* date;
    const char* time;
  } cases[] = {
      {"garbage!", timeFirst, "07-04-01", "09:30"},
      {"garbage!", stamp, "07-04-01", "09:30"},
      {"garbage!", Packed(1999, 12, 31, 23, 59, 58), "12-31-99", "23:59"},
      {"garbage!", 0, "09-06-89", "19:76"},
      {"garbage!", 0xFFFFFFFFu, "09-06-89", "19:76"},
      {"garbage!", Packed(2001, 13, 4, 9, 30, 0), "09-06-89", "19:76"},
      {"05 Mar 96  14:07:32", timeFirst, "03-05-96", "14:07"},
  };
  int number = 2;
  for (const Case& c : cases) {
    Header h;
    h.dateText = c.text;
    std::string bytes = HeaderBytes(h);
    // HeaderBytes has written a zero stamp here; it is replaced as one 32-bit value so that the
    // table controls the order of the words.
    PutLe32(bytes, 176, c.stored);
    dir_.Write("msgs/" + std::to_string(number) + ".msg", bytes);
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    area.SetPosition(number++);
    area.ReadHeader();
    EXPECT_EQ(area.GetDate(), c.date) << c.text << " " << c.stored;
    EXPECT_EQ(area.GetTime(), c.time) << c.text << " " << c.stored;
  }
}

TEST_F(FidoAreaTest, HeaderDateLayouts) {
  MakeDir();
  // The day comes first in the file and the month first in the result, so "05-03-1996" becomes
  // "03-05-96". An unknown month name yields month 00 and keeps the rest. The stamps of these
  // headers are zero, so a text that cannot be read has no stamp to fall back on and ends in the
  // fixed texts.
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  } cases[] = {
      {"05 Mar 96  14:07:32", "03-05-96", "14:07"},
      {"05 Mar 96 14:07", "03-05-96", "14:07"},
      {" 5 Mar 96  04:07:32", "03-05-96", "04:07"},
      {"Tue  5 Mar 96 14:07", "03-05-96", "14:07"},
      {"05-03-1996 14:07", "03-05-96", "14:07"},
      {"05 Xyz 96  14:07:32", "00-05-96", "14:07"},
      {"garbage!", "09-06-89", "19:76"},
      {"\xff\xfe\xfd\xfc\xfb\xfa\xf9", "09-06-89", "19:76"},
  };
  int number = 2;
  for (const Case& c : cases) {
    Header h;
    h.dateText = c.text;
    dir_.Write("msgs/" + std::to_string(number) + ".msg", HeaderBytes(h));
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    area.SetPosition(number++);
    area.ReadHeader();
    EXPECT_EQ(area.GetDate(), c.date) << c.text;
    EXPECT_EQ(area.GetTime(), c.time) << c.text;
  }
}

// Every prefix of a message, and a text without any NUL or line end, read
// without a crash and without a change to the file.
TEST_F(FidoAreaTest, DamagedFilesAreReadAndLeftAsTheyAre) {
  MakeDir();
  FidoArea writer(env_);
  writer.SetAreaPath("msgs");
  // Both points are nonzero so that the message has all three control lines and the prefixes cut
  // through each of them as well as through the header.
  ASSERT_EQ(test::PostMessage(writer, Report("subject", {"a line"}, {2, 250, 1, 3},
                                             {2, 250, 1, 5})),
            0);
  const std::string whole = dir_.Read("msgs/2.msg");
  std::string noEnd = HeaderBytes({}) + std::string(9000, 'w');
  std::string garbage = std::string(190, '\xff') + "\x01INTL ;;; \x01" "FMPT x\r";
  std::vector<std::string> damaged = {noEnd, garbage};
  // The prefixes start with the empty file and stop one byte short of the whole message.
  for (size_t n = 0; n < whole.size(); ++n) damaged.push_back(whole.substr(0, n));
  for (const std::string& bytes : damaged) {
    dir_.Write("msgs/3.msg", bytes);
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    area.SeekFirst(3);
    ASSERT_EQ(area.GetMsgNumber(), 3);
    area.ReadHeader();
    std::string text;
    // The guard turns an end of text that is never reached into a failed check instead of a hang.
    // The longest text, 9000 characters, needs about 125 lines of 72, far below the limit.
    for (int guard = 0; !area.EndOfText() && guard < 10000; ++guard) {
      text += area.GetLine(72) + "|";
    }
    EXPECT_TRUE(area.EndOfText());
    // The results are of no interest; the calls must merely cope with header fields that are cut
    // off or have no NUL.
    area.GetFromName();
    area.GetSubject();
    area.IsPrivate();
    area.SeekNext();
    EXPECT_FALSE(area.SeekFound());
    EXPECT_EQ(dir_.Read("msgs/3.msg"), bytes);
  }
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FidoAreaTest, SeeksWalkTheNumberedFiles) {
  MakeDir();
  for (const char* name : {"2.msg", "5.MSG", "9.Msg", "abc.msg", "3.txt"}) {
    dir_.Write(std::string("msgs/") + name, HeaderBytes({}));
  }
  // A directory with a message-like name must be passed over, so 4 is missing from the walks and
  // from the count.
  fs::create_directory(dir_.path() / "msgs" / "4.msg");
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  std::vector<int32_t> forward;
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    forward.push_back(area.GetMsgNumber());
  }
  EXPECT_EQ(forward, (std::vector<int32_t>{2, 5, 9}));
  // Walking off the end leaves no current message, which is reported as number 0.
  EXPECT_EQ(area.GetMsgNumber(), 0);
  // The search takes the first number not below the one asked for, so 6 leads to 9.
  area.SeekFirst(6);
  EXPECT_EQ(area.GetMsgNumber(), 9);
  int32_t saved = area.GetPosition();
  std::vector<int32_t> backward;
  for (; area.SeekFound(); area.SeekPrior()) {
    backward.push_back(area.GetMsgNumber());
  }
  EXPECT_EQ(backward, (std::vector<int32_t>{9, 5, 2}));
  // The backward walk ran off the beginning; a saved position must still bring the message back.
  area.SetPosition(saved);
  EXPECT_EQ(area.GetMsgNumber(), 9);
  area.SeekFirst(10);
  EXPECT_FALSE(area.SeekFound());
  EXPECT_EQ(area.GetMessageCount(), 3);
  EXPECT_EQ(area.GetHighestNumber(), 9);
  // A position can be set without a file behind it: only 3.txt exists, so message 3 counts as
  // deleted.
  area.SetPosition(3);
  EXPECT_TRUE(area.IsDeleted());
}

TEST_F(FidoAreaTest, FindForUserSkipsReceivedAndOthers) {
  MakeDir();
  struct Msg {
    int number;
    const char* to;
    bool received;
  } msgs[] = {{2, "Joe User", true},   {3, "Other", false},
              {4, "JOE USER", false},  {6, "alias x", false},
              {8, "Joe User", false}};
  for (const Msg& m : msgs) {
    Header h;
    h.to = m.to;
    h.attributes = m.received ? FidoArea::kReceived : 0;
    dir_.Write("msgs/" + std::to_string(m.number) + ".msg", HeaderBytes(h));
  }
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  std::vector<int32_t> found;
  // Either name may match, without regard to case. Message 2 is addressed to the user but already
  // received, and 3 is for someone else, which leaves 4, 6 and 8.
  for (area.FindFirstForUser("joe user", "Alias X"); area.FoundForUser();
       area.FindNextForUser()) {
    found.push_back(area.GetMsgNumber());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{4, 6, 8}));
}

TEST_F(FidoAreaTest, DeleteMessageRemovesTheFile) {
  MakeDir();
  dir_.Write("msgs/2.msg", HeaderBytes({}) + "x");
  dir_.Write("msgs/3.msg", HeaderBytes({}) + "y");
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  area.SeekFirst(2);
  area.ReadHeader();  // leaves the file open
  area.DeleteMessage();
  EXPECT_TRUE(area.IsDeleted());
  EXPECT_FALSE(dir_.Exists("msgs/2.msg"));
  area.DeleteMessage();  // already gone: ignored
  area.SeekFirst(1);
  EXPECT_EQ(area.GetMsgNumber(), 3);
  // Deleting while a message is composed leaves the composition alone.
  area.StartNewMessage();
  area.AddLine("new");
  // The message last found is still 3, so this deletes 3.msg and not the one being composed.
  area.DeleteMessage();
  EXPECT_FALSE(dir_.Exists("msgs/3.msg"));
  ASSERT_EQ(area.WriteMessage(), 0);
  // Message 3 still existed when the composition began, yet the result is 2: the number is chosen
  // at writing time, from what the directory holds then.
  EXPECT_EQ(area.GetMsgNumber(), 2);
  EXPECT_EQ(dir_.Read("msgs/2.msg").substr(190), "new\r");
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FidoAreaTest, HeaderSettersChangeAReadMessageInPlace) {
  MakeDir();
  Header h;
  h.to = "Joe";
  dir_.Write("msgs/2.msg", HeaderBytes(h) + "text");
  {
    // The inner scope destroys the area before the file is compared, so the check sees the file
    // after everything has been closed.
    FidoArea area(env_);
    area.SetAreaPath("msgs");
    area.SeekFirst(1);
    area.ReadHeader();
    area.SetReceived(true);
    area.RewriteHeader();
  }
  h.attributes = FidoArea::kReceived;
  EXPECT_EQ(dir_.Read("msgs/2.msg"), HeaderBytes(h) + "text");
}

TEST_F(FidoAreaTest, LastReadPointers) {
  MakeDir();
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  // A missing pointer file reads as 0, the same as an index beyond its end or a negative one.
  EXPECT_EQ(area.GetLastRead(0), 0);
  // The file is an array of 16-bit little-endian words indexed by user. The length is given
  // because the data contains a NUL, at which a plain literal would end.
  dir_.Write("msgs/lastread", std::string("\x01\x00\x02\x80", 4));
  EXPECT_EQ(area.GetLastRead(0), 1);
  EXPECT_EQ(area.GetLastRead(1), 0x8002);
  EXPECT_EQ(area.GetLastRead(2), 0);
  EXPECT_EQ(area.GetLastRead(-1), 0);
  // Index 10 lies at byte 20. The file has 4 bytes, so 16 zero bytes fill the gap before the new
  // word, and 0x12345 is cut to 0x2345, stored as 45 23.
  area.SetLastRead(10, 0x12345);
  std::string expected = std::string("\x01\x00\x02\x80", 4) +
                         std::string(16, '\0') + "\x45\x23";
  EXPECT_EQ(dir_.Read("msgs/lastread"), expected);
  EXPECT_EQ(area.GetLastRead(10), 0x2345);
  area.SetLastRead(0, 7);
  expected[0] = 7;
  EXPECT_EQ(dir_.Read("msgs/lastread"), expected);
  // A file of odd length: the partial word is completed.
  dir_.Write("msgs/lastread", "\x05\x00\x09");
  EXPECT_EQ(area.GetLastRead(1), 0);
  area.SetLastRead(1, 0x0102);
  EXPECT_EQ(dir_.Read("msgs/lastread"), std::string("\x05\x00\x02\x01", 4));
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FidoAreaTest, NoNumberAbove65535) {
  MakeDir();
  dir_.Write("msgs/65535.msg", "x");
  dir_.Write("msgs/70000.msg", "y");  // not a number of this format
  auto before = test::SnapshotOf(dir_.path() / "msgs");
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  // The next number would be 65536, which no longer fits into 16 bits. The post must fail and also
  // remove its work file, or the directory would differ from the snapshot.
  EXPECT_EQ(test::PostMessage(area, Report("s", {"text"})), FidoArea::kNoFreeNumber);
  EXPECT_EQ(test::SnapshotOf(dir_.path() / "msgs"), before);
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

TEST_F(FidoAreaTest, AMissingOrUnwritableDirectoryIsReported) {
  FidoArea missing(env_);
  missing.SetAreaPath("nowhere");
  // Opening the area does not report the missing directory; the error appears only when a message
  // is posted.
  EXPECT_EQ(missing.OpenArea(), 0);
  EXPECT_EQ(test::PostMessage(missing, Report("s", {"text"})), FidoArea::kNoWorkFileName);
  EXPECT_FALSE(dir_.Exists("nowhere"));

  MakeDir();
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  env_.FailCall(Operation::kCreateUnique, 1, platform::kAccessDenied);
  EXPECT_EQ(test::PostMessage(area, Report("s", {"text"})), FidoArea::kNoWorkFileName);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "msgs"));

  FidoArea idle(env_);
  idle.SetAreaPath("msgs");
  // Nothing was started with StartNewMessage, so there is no work file to write to.
  EXPECT_EQ(idle.WriteMessage(), platform::kFileNotOpen);
  EXPECT_EQ(env_.OpenHandles(), 0u);
}

// An area path as long as the configuration record holds, with a drive
// letter or without: the message and its work file go into that directory.
TEST_F(FidoAreaTest, AreaPathsOf255Characters) {
  // Directories of 49 characters below each other, `length` in all.
  auto nested = [](size_t length) {
    std::string path;
    // A level takes 50 characters with its separator, so the loop passes the wanted length and the
    // result is cut back. For 255 that leaves five full names and a last one of 5 letters; for 252
    // it leaves 2 letters, and "C:\" brings the path to 255 again.
    while (path.size() < length) {
      path += (path.empty() ? "" : "\\") + std::string(49, 'd');
    }
    return path.substr(0, length);
  };
  // Maps drive C to the temporary directory, so the path with a drive letter ends up below the
  // same root as the relative one.
  platform::SetDefaultDrives(platform::DriveMap::Parse("C=" + dir_.path().string()));
  for (const std::string& path : {nested(255), "C:\\" + nested(252)}) {
    ASSERT_EQ(path.size(), 255u);
    std::string host = path.substr(path[0] == 'C' ? 3 : 0);
    std::replace(host.begin(), host.end(), '\\', '/');
    fs::create_directories(dir_.path() / host);
    FidoArea area(env_);
    area.SetAreaPath(path);
    EXPECT_EQ(test::PostMessage(area, Report("s", {path})), 0) << path;
    EXPECT_EQ(Messages(dir_.path() / host).size(), 1u) << path;
  }
  // The drive map is shared by the whole process and must not leak into later tests.
  platform::SetDefaultDrives(platform::DriveMap());
}

TEST_F(FidoAreaTest, AReadOnlyDirectoryGetsNoMessage) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  MakeDir();
  fs::permissions(dir_.path() / "msgs", fs::perms::owner_read | fs::perms::owner_exec);
  FidoArea area(env_);
  area.SetAreaPath("msgs");
  EXPECT_NE(test::PostMessage(area, Report("s", {"text"})), 0);
  // Write permission comes back before the check so that the temporary directory can also be
  // cleared away afterwards.
  fs::permissions(dir_.path() / "msgs", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "msgs"));
}

// Other writers store the number a rename goes to, between the directory
// walk and the rename, for the first `races` renames.
class RacingEnv : public test::EnvWrapper {
 public:
  RacingEnv(Env& target, int races) : EnvWrapper(target), races_(races) {}
  platform::DosError RenameToFreeName(const std::string& from,
                                      const std::string& to) override {
    std::string host;
    // The counter is tested first, so the other writer's file appears only for the first renames.
    // HostPath turns the area's path into a path on the host.
    if (races_-- > 0 && target().HostPath(to, &host) == platform::kOk) {
      qv::test::WriteHostFile(host, "another writer's " + to);
    }
    // The real rename still runs and meets the file just stored, so the refusal is genuine and not
    // simulated.
    return EnvWrapper::RenameToFreeName(from, to);
  }

 private:
  int races_;
};

// The loser of a race goes on with the next free number and never
// overwrites the winner's message; when every number it tries is taken it
// gives up, leaving nothing behind.
TEST_F(FidoAreaTest, ANumberTakenMeanwhileIsNeverOverwritten) {
  struct Case {
    int races;
    uint16_t result;
    // Numbers start at 2, so after a number of lost races the message gets that number plus 2: 3
    // after one, 5 after three. With kNumberTries races no attempt is left and the rename's error
    // is returned.
    int32_t number;
  } cases[] = {
      {1, 0, 3},
      {3, 0, 5},
      {FidoArea::kNumberTries - 1, 0, FidoArea::kNumberTries + 1},
      {FidoArea::kNumberTries, platform::kAccessDenied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.races);
    fs::remove_all(dir_.path() / "msgs");
    MakeDir();
    RacingEnv env(env_, c.races);
    FidoArea area(env);
    area.SetAreaPath("msgs");
    ASSERT_EQ(test::PostMessage(area, Report("s", {"text"})), c.result);
    auto files = test::SnapshotOf(dir_.path() / "msgs");
    // The comparison adds 1 when the post succeeded: the winners' files and, then, our own. A
    // leftover work file would make the count too high.
    ASSERT_EQ(files.size(), static_cast<size_t>(c.races + (c.result == 0)));
    for (int n = 2; n < 2 + c.races; ++n) {
      // The text records the name asked for, with a backslash and the extension ".Msg", while the
      // file on disk has a lower-case name.
      EXPECT_EQ(files[std::to_string(n) + ".msg"],
                "another writer's msgs\\" + std::to_string(n) + ".Msg");
    }
    if (c.result != 0) continue;
    EXPECT_EQ(area.GetMsgNumber(), c.number);
    EXPECT_EQ(files[std::to_string(c.number) + ".msg"].substr(190),
              "\x01INTL 2:250/1 2:250/1\rtext\r");
    EXPECT_EQ(env_.OpenHandles(), 0u);
  }
}

// A refusal that is no lost race is not retried: the number stays free.
class RefusingEnv : public test::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  platform::DosError RenameToFreeName(const std::string&, const std::string&) override {
    ++renames;
    // This is the same code a post returns after losing its races, so the code alone cannot tell
    // the two cases apart. What differs is that no file has appeared under the number.
    return platform::kAccessDenied;
  }
  int renames = 0;
};

TEST_F(FidoAreaTest, ARenameRefusedForAFreeNumberIsNotRetried) {
  MakeDir();
  RefusingEnv env(env_);
  FidoArea area(env);
  area.SetAreaPath("msgs");
  EXPECT_EQ(test::PostMessage(area, Report("s", {"text"})), platform::kAccessDenied);
  EXPECT_EQ(env.renames, 1);
  EXPECT_TRUE(fs::is_empty(dir_.path() / "msgs"));
}

// The Nth file operation of composing and writing fails, for N = 1, 2, ...
// until the message is stored without meeting the fault. After a failure:
// a nonzero code, no handle open, the directory as before. A message that
// is stored despite a fault is exactly the message.
TEST_F(FidoAreaTest, FailureAtEveryFileOperation) {
  MakeDir();
  // An existing message makes damage to older files visible and fixes the new number at 3.
  dir_.Write("msgs/2.msg", PostedBytes("old", "kept\r"));
  const auto before = test::SnapshotOf(dir_.path() / "msgs");
  std::vector<std::string> lines;
  for (int i = 0; i < 150; ++i) lines.push_back("line " + std::to_string(i) + std::string(30, '.'));
  std::string text;
  for (const std::string& line : lines) text += line + "\r";
  const std::string expected = PostedBytes("new", text);
  for (platform::DosError code : {platform::kDiskWriteError, platform::kAccessDenied}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("code " + std::to_string(code) + ", operation " + std::to_string(n));
      uint64_t start = env_.Calls(Operation::kAny);
      // An earlier fault that was not reached would otherwise still be armed. The count for the
      // new one starts here, which is why `start` is taken just before.
      env_.ClearFaults();
      env_.FailCall(Operation::kAny, n, code);
      uint16_t result;
      {
        FidoArea area(env_);
        area.SetAreaPath("msgs");
        result = test::PostMessage(area, Report("new", lines));
        // Handles must be closed as soon as the post returns, not only by the destructor; the
        // second check after the scope covers that one.
        EXPECT_EQ(env_.OpenHandles(), 0u);
      }
      EXPECT_EQ(env_.OpenHandles(), 0u);
      // Fewer than n operations mean that the fault was never reached. That ends the loop over n,
      // so no count of operations has to be kept up to date here.
      bool metFault = env_.Calls(Operation::kAny) - start >= n;
      env_.ClearFaults();
      // Messages is used instead of a plain snapshot because the failing operation may be the
      // deletion of the work file, which can then only be left behind empty.
      auto after = Messages(dir_.path() / "msgs");
      if (result != 0) {
        ASSERT_TRUE(metFault);
        ASSERT_EQ(after, before);
        continue;
      }
      ASSERT_EQ(after.size(), 2u);
      ASSERT_EQ(after["3.msg"], expected);
      // The stored message is removed so that the next round finds the same directory and again
      // gets number 3.
      fs::remove(dir_.path() / "msgs" / "3.msg");
      if (!metFault) break;
    }
  }
}

// Writers in separate processes post into one directory at once: every
// message is stored, each under its own number, none lost or overwritten.
TEST_F(FidoAreaTest, WritersAtOnceStoreEveryMessage) {
  MakeDir();
  constexpr int kWriters = 8, kEach = 15;
  std::vector<int> stored = qv::test::RunAtOnce(kWriters, [](int w) {
    // The writers run in their own processes and use the plain environment, since the counts and
    // faults of env_ play no part here. Their only result is the returned count, so the checks are
    // made afterwards in the parent.
    FidoArea area(platform::DefaultEnv());
    area.SetAreaPath("msgs");
    int count = 0;
    for (int i = 0; i < kEach; ++i) {
      std::string subject = "w" + std::to_string(w) + " m" + std::to_string(i);
      area.StartNewMessage();
      area.SetSubject(subject);
      area.AddLine(subject);
      if (area.WriteMessage() == 0) ++count;
    }
    return count;
  });
  EXPECT_EQ(stored, std::vector<int>(kWriters, kEach));
  auto files = test::SnapshotOf(dir_.path() / "msgs");
  std::set<std::string> subjects;
  std::set<std::string> expected;
  for (const auto& [name, bytes] : files) {
    ASSERT_GE(bytes.size(), 190u) << name;
    std::string subject = bytes.substr(72, bytes.find('\0', 72) - 72);
    // The subject is repeated as the text, so a file mixed from two writers' data would show. No
    // addresses are set, hence no control lines come before it.
    EXPECT_EQ(bytes.substr(190), subject + "\r") << name;
    subjects.insert(subject);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) {
      expected.insert("w" + std::to_string(w) + " m" + std::to_string(i));
    }
  }
  // Both checks are needed: the sets would hide a message stored twice, and the count alone would
  // hide a wrong one. Together they require 120 files with 120 different subjects.
  EXPECT_EQ(files.size(), expected.size());
  EXPECT_EQ(subjects, expected);
}

}  // namespace
}  // namespace qv::msgbase
