// Reading, walking, searching and changing messages of an Ezycom area,
// and the last-read file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "msgbase/ezycom/ezycom_area.h"
#include "tests/msgbase/ezycom/ezycom_fixture.h"

namespace qv::test::ezycom {
namespace {

namespace fs = std::filesystem;
using msgbase::EzycomArea;

platform::Env& Real() { return platform::DefaultEnv(); }

// An area 7 holding the given messages, open for reading.
class EzycomReading : public ::testing::Test {
 protected:
  // A failed assertion here leaves only this helper; the calling test is marked failed but runs
  // on.
  void Open() {
    area_.SetAreaPath(base_.Spec(7));
    ASSERT_EQ(area_.OpenArea(), 0);
  }
  // Posts through the same open area that the test then reads, so the area must see its own new
  // messages without being reopened.
  void PostAll(const std::vector<TestMessage>& messages) {
    Open();
    for (const TestMessage& m : messages) ASSERT_EQ(PostMessage(area_, m), 0);
  }
  // The end is tested after each GetChar, so the character returned by the call that reaches the
  // end is dropped. A stored "hello", CR, NUL therefore comes back as "hello" and CR.
  std::string ReadText() {
    std::string text;
    for (char c = area_.GetChar(); !area_.EndOfText(); c = area_.GetChar()) text += c;
    return text;
  }
  std::vector<int32_t> WalkForward(int32_t from) {
    std::vector<int32_t> numbers;
    for (area_.SeekFirst(from); area_.SeekFound(); area_.SeekNext()) {
      numbers.push_back(area_.GetMsgNumber());
    }
    return numbers;
  }

  EzycomBase base_;
  // Declared after base_ and so destroyed before it: the area is gone before the temporary
  // directory is.
  EzycomArea area_{Real()};
};

TestMessage To(const std::string& to, std::vector<std::string> lines = {"hello"}) {
  TestMessage m;
  m.to = to;
  m.lines = std::move(lines);
  return m;
}

TEST_F(EzycomReading, HeaderAndTextReadBack) {
  Open();
  area_.SetMailType(2);
  area_.StartNewMessage();
  area_.SetDestAddress({1, 2, 3, 4});
  area_.SetOrigAddress({5, 6, 7, 0});
  area_.SetFromName("Sender Name");
  area_.SetToName("Recipient Name");
  area_.SetSubject(std::string(80, 's'));
  area_.SetCost(42);
  // 0x12345 does not fit the 16-bit field; 0x2345 is expected back.
  area_.SetReplyTo(0x12345);  // low 16 bits kept
  area_.SetFirstReply(9);
  area_.SetDate("03-07-96");
  area_.SetTime("09:05:59");
  area_.SetPrivate(true);
  area_.SetKillSent(true);
  area_.AddLine("first line");
  area_.AddLine("second line");
  ASSERT_EQ(area_.WriteMessage(), 0);
  area_.StartNewMessage();  // forget the composed header

  area_.SeekFirst(1);
  ASSERT_TRUE(area_.SeekFound());
  area_.ReadHeader();
  EXPECT_EQ(area_.GetMsgNumber(), 1);
  EXPECT_EQ(area_.GetFromName(), "Sender Name");
  EXPECT_EQ(area_.GetToName(), "Recipient Name");
  // The subject field holds 72 characters behind its length byte, so 8 of the 80 are cut off.
  EXPECT_EQ(area_.GetSubject(), std::string(72, 's'));
  EXPECT_EQ(area_.GetCost(), 42);
  EXPECT_EQ(area_.GetReplyTo(), 0x2345);
  EXPECT_EQ(area_.GetFirstReply(), 9);
  EXPECT_EQ(area_.GetDate(), "03-07-96");
  // The seconds given to SetTime are not returned.
  EXPECT_EQ(area_.GetTime(), "09:05");
  EXPECT_EQ(area_.GetDestAddress(), (msgbase::NetAddress{1, 2, 3, 4}));
  EXPECT_EQ(area_.GetOrigAddress(), (msgbase::NetAddress{5, 6, 7, 0}));
  EXPECT_TRUE(area_.IsPrivate());
  EXPECT_TRUE(area_.IsKillSent());
  EXPECT_FALSE(area_.IsLocal());
  EXPECT_EQ(area_.GetDisplayNumber(), 1);
  EXPECT_EQ(ReadText(), "first line\rsecond line\r");
  // Reading on at the end must keep giving 0 and leave the end state set.
  EXPECT_EQ(area_.GetChar(), 0);
  EXPECT_TRUE(area_.EndOfText());

  area_.RewindText();
  EXPECT_FALSE(area_.EndOfText());
  EXPECT_EQ(area_.GetLine(80), "first line");
  EXPECT_EQ(area_.GetLine(80), "second line");
  // After both lines only the closing NUL is left, which must read as an empty line and not as a
  // character.
  EXPECT_EQ(area_.GetLine(80), "");
  EXPECT_TRUE(area_.EndOfText());
}

// With a limit of 10 the window is "one two th"; the break falls behind its last blank, which
// stays on the first line. "three" ends at its own CR and so does not count as wrapped. "abcdefgh"
// has no blank to break at and is cut hard after 5 characters.
TEST_F(EzycomReading, GetLineWrapsAtTheLimit) {
  PostAll({To("x", {"one two three", "abcdefgh"})});
  area_.SeekFirst(1);
  area_.ReadHeader();
  EXPECT_EQ(area_.GetLine(10), "one two ");
  EXPECT_TRUE(area_.LineWasWrapped());
  EXPECT_EQ(area_.GetLine(10), "three");
  EXPECT_FALSE(area_.LineWasWrapped());
  EXPECT_EQ(area_.GetLine(5), "abcde");
  EXPECT_EQ(area_.GetLine(5), "fgh");
}

// Every setter sets its one bit in the stored header, and the tester reads
// it back; false clears it again.
TEST_F(EzycomReading, AttributeBits) {
  struct Case {
    const char* name;
    std::function<void(EzycomArea&, bool)> set;
    std::function<bool(EzycomArea&)> test;
    // Tells which of the two header bytes holds the bit: true for netAttributes, false for
    // attributes. The same value can stand in both, as 0x08 does for "private" and "crash".
    bool net;
    uint8_t bit;
  } cases[] = {
      {"local", &EzycomArea::SetLocal, &EzycomArea::IsLocal, false, 0x40},
      {"received", &EzycomArea::SetReceived, &EzycomArea::IsReceived, false, 0x10},
      {"private", &EzycomArea::SetPrivate, &EzycomArea::IsPrivate, false, 0x08},
      {"kill/sent", &EzycomArea::SetKillSent, &EzycomArea::IsKillSent, true, 0x01},
      {"sent", &EzycomArea::SetSent, &EzycomArea::IsSent, true, 0x02},
      {"file", &EzycomArea::SetFileAttach, &EzycomArea::IsFileAttach, true, 0x04},
      {"crash", &EzycomArea::SetCrash, &EzycomArea::IsCrash, true, 0x08},
      {"freq", &EzycomArea::SetFreq, &EzycomArea::IsFreq, true, 0x10},
      {"rrq", &EzycomArea::SetReceiptRequest, &EzycomArea::IsReceiptRequest, true, 0x20},
      {"receipt", &EzycomArea::SetIsReceipt, &EzycomArea::IsReceipt, true, 0x80},
  };
  Open();
  for (const Case& c : cases) {
    area_.StartNewMessage();
    c.set(area_, true);
    // A set after a clear must still reach the file. The clear itself is checked below, on the
    // header read back.
    c.set(area_, false);
    c.set(area_, true);
    area_.AddLine("x");
    ASSERT_EQ(area_.WriteMessage(), 0);
  }
  area_.StartNewMessage();
  // This setter has no effect the tester can see, so it has no row in the table.
  area_.SetConfirmRequest(true);
  EXPECT_FALSE(area_.IsConfirmRequest());
  std::vector<RawHeader> headers = base_.Headers(7);
  ASSERT_EQ(headers.size(), std::size(cases));
  for (size_t i = 0; i < headers.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // Whole bytes are compared, so a bit carried over from the message posted before would show up
    // too. Message i + 1 belongs to cases[i].
    EXPECT_EQ(headers[i].attributes, c.net ? 0 : c.bit);
    EXPECT_EQ(headers[i].netAttributes, c.net ? c.bit : 0);
    area_.SeekFirst(int32_t(i + 1));
    area_.ReadHeader();
    EXPECT_TRUE(c.test(area_));
    c.set(area_, false);
    EXPECT_FALSE(c.test(area_));
  }
}

// A start below 1 walks from the first message, and one past the last finds nothing. Stepping back
// from message 1 ends the walk and leaves number 0.
TEST_F(EzycomReading, SeekingWalksHeaderRecords) {
  PostAll({To("a"), To("b"), To("c")});
  EXPECT_EQ(WalkForward(1), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(WalkForward(0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(WalkForward(-5), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(WalkForward(3), (std::vector<int32_t>{3}));
  EXPECT_EQ(WalkForward(4), (std::vector<int32_t>{}));

  area_.SeekFirst(3);
  area_.SeekPrior();
  EXPECT_TRUE(area_.SeekFound());
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.SeekPrior();
  EXPECT_TRUE(area_.SeekFound());
  area_.SeekPrior();
  EXPECT_FALSE(area_.SeekFound());
  EXPECT_EQ(area_.GetMsgNumber(), 0);

  // Past the end, a step back lands on the last message again.
  area_.SetPosition(4);
  area_.SeekPrior();
  EXPECT_TRUE(area_.SeekFound());
  EXPECT_EQ(area_.GetMsgNumber(), 3);

  area_.SeekFirst(2);
  int32_t saved = area_.GetPosition();
  area_.SeekFirst(1);
  // Restoring a saved position is enough for ReadHeader to load that message; no new seek is
  // needed.
  area_.SetPosition(saved);
  area_.ReadHeader();
  EXPECT_EQ(area_.GetToName(), "b");
}

TEST_F(EzycomReading, DeleteMessageSetsTheBitAndKeepsTheMessageWalkable) {
  PostAll({To("a"), To("b"), To("c")});
  std::string before = base_.Bytes(AreaName(7, 'H'));
  std::string counts = base_.Bytes("MsgCount.Bbs");
  area_.SeekFirst(2);
  area_.ReadHeader();
  area_.DeleteMessage();
  EXPECT_TRUE(area_.IsDeleted());
  std::string after = base_.Bytes(AreaName(7, 'H'));
  ASSERT_EQ(after.size(), before.size());
  // The second record starts at 186 and its attribute byte lies 30 further on, at 216.
  EXPECT_EQ(uint8_t(after[186 + 30]), EzycomArea::kLocal | EzycomArea::kDeleted);
  // Putting this one byte back lets the next comparison prove that every other byte of the file
  // stayed the same.
  after[186 + 30] = before[186 + 30];
  EXPECT_EQ(after, before);  // nothing else changed
  // Deleting only marks the header, so the counter file must not change and the walk still meets
  // all three messages.
  EXPECT_EQ(base_.Bytes("MsgCount.Bbs"), counts);
  EXPECT_EQ(WalkForward(1), (std::vector<int32_t>{1, 2, 3}));
  area_.SeekFirst(2);
  area_.ReadHeader();
  EXPECT_TRUE(area_.IsDeleted());
  EXPECT_EQ(ReadText(), "hello\r");
}

TEST_F(EzycomReading, RewriteHeaderStoresChangedFields) {
  PostAll({To("a"), To("b")});
  area_.SeekFirst(1);
  area_.ReadHeader();
  area_.SetReceived(true);
  area_.SetSubject("changed");
  // The setters change the loaded header; this call writes it back to the record at the current
  // position.
  area_.RewriteHeader();
  std::vector<RawHeader> headers = base_.Headers(7);
  EXPECT_EQ(headers[0].subject, "changed");
  EXPECT_EQ(headers[0].attributes, EzycomArea::kLocal | EzycomArea::kReceived);
  // The default text "hello" with CR and NUL makes 7 bytes; rewriting the header must not disturb
  // this length.
  EXPECT_EQ(headers[0].textLength, 7u);
  EXPECT_EQ(headers[1].subject, "Quorvane Report");
  // Out of range: nothing is written.
  area_.SetPosition(3);
  // Position 3 lies behind the two records; a write there would add a third one.
  area_.RewriteHeader();
  EXPECT_EQ(base_.Headers(7).size(), 2u);
}

// A name matches whole and without regard to case, against either of the two given: "Bobby" is not
// "Bob". Message 5 would match but is marked received, so 2 is found by the first name and 6 by
// the second.
TEST_F(EzycomReading, FindForUserSkipsOthersAndReceived) {
  PostAll({To("alice"), To("BOB", {"for bob"}), To("Carol"), To("Bobby"),
           To("bob", {"again"}), To("The Boss")});
  area_.SeekFirst(4);  // mark message 4 (Bobby) received: no match anyway
  area_.ReadHeader();
  area_.SetReceived(true);
  area_.RewriteHeader();
  area_.SeekFirst(5);
  area_.ReadHeader();
  area_.SetReceived(true);
  area_.RewriteHeader();

  std::vector<int32_t> found;
  for (area_.FindFirstForUser("Bob", "the boss"); area_.FoundForUser();
       area_.FindNextForUser()) {
    found.push_back(area_.GetMsgNumber());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{2, 6}));

  area_.FindFirstForUser("bob", "");
  ASSERT_TRUE(area_.FoundForUser());
  // No ReadHeader comes before this: a successful find has already loaded the message and set its
  // text to the start.
  EXPECT_EQ(ReadText(), "for bob\r");  // the text of the found message

  area_.FindFirstForUser("nobody", "none");
  EXPECT_FALSE(area_.FoundForUser());
  // Names are not trimmed.
  area_.FindFirstForUser("Bob ", "");
  EXPECT_FALSE(area_.FoundForUser());
}

TEST_F(EzycomReading, UpperCaseFilesOfAnotherProgramAreRead) {
  // Built byte by byte: two messages, the second's text first in the file.
  RawHeader first, second;
  first.textStart = 10;
  first.textLength = 9;
  first.toName = "SYSOP";
  first.subject = "one";
  second.textStart = 0;
  second.textLength = 10;
  second.toName = "Guest";
  second.subject = "two";
  fs::path dir = base_.dir().path() / "base" / "AREA1";
  WriteHostFile(dir / "MSGH007.BBS", HeaderBytes(first) + HeaderBytes(second));
  // The length 19 is given because the bytes contain NULs: 10 for the first text and 9 for the
  // second. The literal is split in two since "\0" directly followed by "1" would be read as one
  // octal escape.
  WriteHostFile(dir / "MSGT007.BBS", std::string("2nd\rtext\r\0" "1st\rtxt\r\0", 19));
  Open();
  // Only the header and text files were put there, so the count has to follow from the two header
  // records.
  EXPECT_EQ(area_.GetMessageCount(), 2);
  EXPECT_EQ(area_.GetHighestNumber(), 2);
  area_.SeekFirst(1);
  area_.ReadHeader();
  EXPECT_EQ(area_.GetSubject(), "one");
  EXPECT_EQ(ReadText(), "1st\rtxt\r");
  area_.SeekNext();
  area_.ReadHeader();
  EXPECT_EQ(area_.GetSubject(), "two");
  EXPECT_EQ(ReadText(), "2nd\rtext\r");
  area_.CloseArea();
  EXPECT_FALSE(fs::exists(dir / "msgh007.bbs"));
  EXPECT_FALSE(fs::exists(dir / "msgt007.bbs"));
}

// The word of user u and area n lies at u * record size +
// 2 * ((n - 1) div 16 + n) and holds the number plus one.
TEST(EzycomLastRead, WordPerUserAndArea) {
  // Area 16 gives 2 * (0 + 16) = 32 and area 17 gives 2 * (1 + 17) = 36, so a word is skipped
  // after every 16 areas. With records of 400 bytes, user 2 in area 7 lies at 800 + 14 = 814.
  struct Case {
    int area;
    uint32_t recordSize;
    int32_t user;
    size_t offset;
  } cases[] = {
      {1, 0, 0, 2}, {7, 0, 5, 14}, {16, 0, 0, 32}, {17, 0, 0, 36},
      {999, 0, 0, 2 * (62 + 999)}, {7, 400, 2, 814},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    EzycomBase base;
    // Area 999 belongs to group (999 - 1) / 100 + 1 = 10, and the fixture creates only AREA1.
    fs::create_directory(base.dir().path() / "base" / "AREA10");
    fs::create_directory(base.dir().path() / "sys");
    EzycomArea area(Real());
    area.SetSystemDir((base.dir().path() / "sys").string());
    area.SetUserRecordSize(c.recordSize);
    area.SetAreaPath(base.Spec(c.area));
    ASSERT_EQ(area.OpenArea(), 0);
    EXPECT_EQ(area.GetLastRead(c.user), 0);  // no file yet
    area.SetLastRead(c.user, 0x1233);
    EXPECT_EQ(area.GetLastRead(c.user), 0x1233);
    std::string bytes = ReadHostFile(base.dir().path() / "sys/lastcomb.bbs");
    // The first write makes the file just long enough for its word; everything before it must be
    // filled with zeros.
    ASSERT_EQ(bytes.size(), c.offset + 2);
    EXPECT_EQ(Le16(bytes, c.offset), 0x1234);
    EXPECT_EQ(bytes.substr(0, c.offset), std::string(c.offset, '\0'));
    // The stored word is the number plus one, so -1 becomes 0. That reads back as 0, the same
    // answer as for a missing file or a negative user.
    area.SetLastRead(c.user, -1);  // word 0: none
    EXPECT_EQ(area.GetLastRead(c.user), 0);
    EXPECT_EQ(area.GetLastRead(-1), 0);
    area.CloseArea();
  }
}

// SetSystemDir is not called here, so the file is expected in the current directory, which is the
// fixture's temporary directory while base lives.
TEST(EzycomLastRead, DefaultIsTheCurrentDirectory) {
  EzycomBase base;
  EzycomArea area(Real());
  area.SetAreaPath(base.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  area.SetLastRead(3, 10);
  // User 3 times record size 0 adds nothing, which leaves offset 2 * (0 + 7) = 14 for area 7; the
  // number 10 is stored as 11.
  EXPECT_EQ(Le16(base.dir().Read("lastcomb.bbs"), 14), 11);
  EXPECT_EQ(area.GetLastRead(0), 10);  // record size 0: all users share it
}

}  // namespace
}  // namespace qv::test::ezycom
