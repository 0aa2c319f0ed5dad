// Reading, walking, searching and changing byte-built bases.
#include <gtest/gtest.h>

#include "msgbase/hudson/hudson_area.h"
#include "tests/msgbase/hudson/hudson_fixture.h"

namespace qv::test::hudson {
namespace {

using msgbase::HudsonArea;

platform::Env& Real() { return platform::DefaultEnv(); }

// Sender, subject and origin node are derived from the number, so a test can tell whose header it
// has read: message 2 comes from "From 2" at zone 2, net 250, node 2.
RawMessage Msg(uint16_t number, uint8_t board, const std::string& to,
               const std::string& text, bool deleted = false) {
  RawMessage m;
  m.header.number = number;
  m.header.board = board;
  m.header.to = to;
  m.header.from = "From " + std::to_string(number);
  m.header.subject = "Subject " + std::to_string(number);
  m.header.date = "03-05-96";
  m.header.time = "09:07";
  m.header.origZone = 2;
  m.header.origNet = 250;
  m.header.origNode = number;
  m.text = text;
  m.deleted = deleted;
  return m;
}

// Boards 3 and 5, with a deleted message of board 5 and one of board 0.
std::vector<RawMessage> SmallBase() {
  // Message n sits at record n - 1 in the files. Build counts 5 live messages from this list, 2
  // each on boards 3 and 5, and a highest number of 6; the one on board 0 is in the total but in
  // no board's count.
  return {Msg(1, 3, "Sysop", "one\r"), Msg(2, 5, "Sysop", "two\r"),
          Msg(3, 3, "Joe", "three\r"), Msg(4, 5, "Sysop", "four\r", true),
          Msg(5, 5, "Joe", "five\r"),  Msg(6, 0, "Sysop", "six\r")};
}

// The numbers a walk lands on.
std::vector<int> WalkForward(HudsonArea& area, int first) {
  std::vector<int> numbers;
  for (area.SeekFirst(first); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    numbers.push_back(area.GetMsgNumber());
  }
  return numbers;
}

// Each test gets a fresh base and must Build it before Open, since OpenArea refuses a base without
// its five files. area_ is declared after base_ so that it is destroyed first, while the directory
// object still exists.
class HudsonRead : public ::testing::Test {
 protected:
  void Open(int board) {
    area_.SetAreaPath(base_.Spec(board));
    // A failed assertion here leaves Open but not the test that called it.
    ASSERT_EQ(area_.OpenArea(), 0);
  }
  HudsonBase base_;
  HudsonArea area_{Real()};
};

TEST_F(HudsonRead, SeeksLandOnLiveMessagesOfTheirOwnBoard) {
  base_.Build(SmallBase());
  Open(5);
  EXPECT_EQ(WalkForward(area_, 1), (std::vector<int>{2, 5}));
  EXPECT_EQ(WalkForward(area_, 0), (std::vector<int>{2, 5}));
  // The start number need not belong to a message of the board: from 3 the walk passes the deleted
  // 4 and lands on 5.
  EXPECT_EQ(WalkForward(area_, 3), (std::vector<int>{5}));
  EXPECT_EQ(WalkForward(area_, 6), (std::vector<int>{}));
  // A start too large for a 16-bit number finds nothing either.
  EXPECT_EQ(WalkForward(area_, 70000), (std::vector<int>{}));

  area_.SeekFirst(5);
  ASSERT_TRUE(area_.SeekFound());
  // Positions count the index records of all boards from 0, so message 5 is at 4 although it is
  // the second live one of its board.
  EXPECT_EQ(area_.GetPosition(), 4);
  // Going back passes the deleted 4 and message 3 of the other board.
  area_.SeekPrior();
  ASSERT_TRUE(area_.SeekFound());
  area_.ReadHeader();
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.SeekPrior();
  EXPECT_FALSE(area_.SeekFound());
  // A walk can come back from the start.
  area_.SeekNext();
  ASSERT_TRUE(area_.SeekFound());
  area_.ReadHeader();
  // The failed SeekPrior left the walk at message 2, so SeekNext finds 5 and not 2 again.
  EXPECT_EQ(area_.GetMsgNumber(), 5);

  // A second object on the same files, while the first is still open, keeps to its own board.
  HudsonArea board3(Real());
  board3.SetAreaPath(base_.Spec(3));
  ASSERT_EQ(board3.OpenArea(), 0);
  EXPECT_EQ(WalkForward(board3, 1), (std::vector<int>{1, 3}));
}

TEST_F(HudsonRead, HeaderFieldsAndText) {
  std::vector<RawMessage> messages = SmallBase();
  // A reference into the list, so the changes below must come before Build. This is message 2, the
  // first live one of board 5.
  RawMessage& m = messages[1];
  // Five bits are set in the two attribute bytes and five flags are expected to be true below; the
  // other flags must read false, which catches a getter that tests the wrong bit.
  m.header.attributes = 0x08 | 0x40;
  m.header.netAttributes = 0x01 | 0x08 | 0x80;
  m.header.cost = 12;
  m.header.replyTo = 0xFFFE;  // widened without sign
  m.header.firstReply = 9;
  m.header.destZone = 1;
  m.header.destNet = 2;
  m.header.destNode = 3;
  base_.Build(messages);
  Open(5);
  area_.SeekFirst(1);
  area_.ReadHeader();
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  EXPECT_EQ(area_.GetFromName(), "From 2");
  EXPECT_EQ(area_.GetToName(), "Sysop");
  EXPECT_EQ(area_.GetSubject(), "Subject 2");
  EXPECT_EQ(area_.GetDate(), "03-05-96");
  EXPECT_EQ(area_.GetTime(), "09:07");
  EXPECT_EQ(area_.GetCost(), 12);
  EXPECT_EQ(area_.GetReplyTo(), 0xFFFE);
  EXPECT_EQ(area_.GetFirstReply(), 9);
  EXPECT_EQ(area_.GetBoardNumber(), 5);
  // The header record has no field for the fourth part of an address, so it reads 0.
  EXPECT_EQ(area_.GetOrigAddress(), (msgbase::NetAddress{2, 250, 2, 0}));
  EXPECT_EQ(area_.GetDestAddress(), (msgbase::NetAddress{1, 2, 3, 0}));
  EXPECT_TRUE(area_.IsPrivate());
  EXPECT_TRUE(area_.IsLocal());
  EXPECT_TRUE(area_.IsKillSent());
  EXPECT_TRUE(area_.IsCrash());
  EXPECT_TRUE(area_.IsFreq());
  EXPECT_FALSE(area_.IsSent());
  EXPECT_FALSE(area_.IsReceived());
  EXPECT_FALSE(area_.IsDeleted());
  EXPECT_FALSE(area_.IsExportPending());
  area_.RewindText();
  EXPECT_EQ(area_.GetLine(79), "two");
  EXPECT_FALSE(area_.LineWasWrapped());
  // The CR ends the line but not the text: one more, empty line is read before the end is
  // reported. A loop on EndOfText therefore gets a last empty line after a closing CR.
  EXPECT_FALSE(area_.EndOfText());
  EXPECT_EQ(area_.GetLine(79), "");
  EXPECT_TRUE(area_.EndOfText());
  EXPECT_EQ(area_.GetChar(), 0);
}

TEST_F(HudsonRead, LinesAcrossBlocksAndWrapping) {
  // The first line has 261 characters. Block 1 holds 255 of them, up to "bcde", and block 2 starts
  // with "f". The third line is given its length, 7, because the NUL in it would otherwise end the
  // literal.
  std::string text = std::string(250, 'a') + " bcdefghijk\r" +
                     "one two three\r" + std::string("x\0y\n\x8Dz\r", 7) +
                     "abcdefgh\r \r";
  base_.Build({Msg(1, 1, "Sysop", text)});
  Open(1);
  area_.SeekFirst(1);
  area_.ReadHeader();
  area_.RewindText();
  // The first line crosses from block 1 into block 2.
  EXPECT_EQ(area_.GetLine(300), std::string(250, 'a') + " bcdefghijk");
  // Wrapping at 10 breaks after the last blank that fits, and the blank stays on the first part.
  EXPECT_EQ(area_.GetLine(10), "one two ");
  EXPECT_TRUE(area_.LineWasWrapped());
  EXPECT_EQ(area_.GetLine(10), "three");
  EXPECT_FALSE(area_.LineWasWrapped());
  // NUL is a character here; LF and soft CR are not.
  EXPECT_EQ(area_.GetLine(79), std::string("x\0yz", 4));
  // Without a blank to break at, the line is cut at the width.
  EXPECT_EQ(area_.GetLine(5), "abcde");
  EXPECT_EQ(area_.GetLine(5), "fgh");
  EXPECT_EQ(area_.GetLine(5), " ");  // a new line keeps its blank
  EXPECT_EQ(area_.GetLine(5), "");
  EXPECT_TRUE(area_.EndOfText());

  // Positions come back to the same character.
  area_.RewindText();
  // Right at the end of block 1: the position is not moved on yet.
  for (int i = 0; i < 255; ++i) area_.GetChar();
  int32_t at = area_.GetTextPosition();
  // The block is in the high word, counted from 1, and the place of the next character in the low
  // one. After 255 characters that is 256, one past the last character of block 1.
  EXPECT_EQ(at, 1 * 65536 + 256);
  EXPECT_EQ(area_.GetChar(), 'f');
  EXPECT_EQ(area_.GetChar(), 'g');
  area_.SetTextPosition(at);
  EXPECT_EQ(area_.GetChar(), 'f');
}

// 600 messages: every window of the index and of the recipient index is
// crossed, forwards and backwards.
TEST_F(HudsonRead, WindowsOfTheIndexesAreCrossed) {
  std::vector<RawMessage> messages;
  for (uint16_t n = 1; n <= 600; ++n) {
    uint8_t board = n % 3 == 0 ? 2 : 1;
    // Recipients depend on 7 and 11, boards on 3, so the messages searched for lie on both boards.
    std::string to = n % 7 == 0 ? "John Doe" : n % 11 == 0 ? "Alias" : "Other";
    RawMessage m = Msg(n, board, to, "text " + std::to_string(n) + "\r", n % 50 == 0);
    // Multiples of 14 are multiples of 7 as well, so these would go to "John Doe", but Build
    // writes "* Received *" as their recipient entry unless they are deleted.
    if (n % 14 == 0) m.header.attributes |= 0x10;  // received
    messages.push_back(m);
  }
  base_.Build(messages);
  Open(2);
  std::vector<int> expected;
  for (int n = 3; n <= 600; n += 3) {
    // Board 2 has 200 messages, of which 150, 300, 450 and 600 are deleted.
    if (n % 50 != 0) expected.push_back(n);
  }
  EXPECT_EQ(WalkForward(area_, 1), expected);
  std::vector<int> backwards;
  // 600 is deleted and nothing follows it, so the walk back has to start at 597, the last live
  // message of board 2.
  area_.SeekFirst(600);
  EXPECT_FALSE(area_.SeekFound());
  area_.SeekFirst(597);
  for (; area_.SeekFound(); area_.SeekPrior()) {
    area_.ReadHeader();
    backwards.push_back(area_.GetMsgNumber());
  }
  EXPECT_EQ(backwards, std::vector<int>(expected.rbegin(), expected.rend()));

  // The recipient search covers every board and skips received and
  // deleted messages.
  std::vector<int> found;
  // Names match without regard to case or to blanks around them.
  for (area_.FindFirstForUser("  john doe ", "ALIAS"); area_.FoundForUser();
       area_.FindNextForUser()) {
    // The search leaves the message ready to use: its text and number are read without a
    // ReadHeader call.
    area_.RewindText();
    EXPECT_EQ(area_.GetLine(79), "text " + std::to_string(area_.GetMsgNumber()));
    found.push_back(area_.GetMsgNumber());
  }
  std::vector<int> wanted;
  for (int n = 1; n <= 600; ++n) {
    // 7 and 11 are found, 14 is received and 550 is deleted.
    if ((n % 7 == 0 || n % 11 == 0) && n % 14 != 0 && n % 50 != 0) wanted.push_back(n);
  }
  EXPECT_EQ(found, wanted);
}

TEST_F(HudsonRead, EmptyAliasFindsNoMessageWithoutRecipient) {
  base_.Build({Msg(1, 1, "", "a\r"), Msg(2, 1, "Sysop", "b\r")});
  Open(1);
  // Message 1 has an empty recipient, which an empty alias would match if it were compared like a
  // name.
  area_.FindFirstForUser("Sysop", "");
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.FindNextForUser();
  EXPECT_FALSE(area_.FoundForUser());
}

TEST_F(HudsonRead, RewriteHeaderMarksReceived) {
  base_.Build(SmallBase());
  Open(5);
  // The search spans every board of the base.
  area_.FindFirstForUser("Joe", "");
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetMsgNumber(), 3);
  area_.FindNextForUser();
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetMsgNumber(), 5);
  area_.SetReceived(true);
  area_.RewriteHeader();
  // The mark replaces the name in the recipient index, so the repeated search for "Joe" below
  // stops after message 3. The number in the index stays, and walks by number still have the
  // message.
  EXPECT_EQ(base_.ToIndex()[4], "* Received *");
  EXPECT_EQ(base_.Headers()[4].attributes & 0x10, 0x10);
  EXPECT_EQ(base_.Index()[4].number, 5);
  area_.FindFirstForUser("Joe", "");
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetMsgNumber(), 3);
  area_.FindNextForUser();
  EXPECT_FALSE(area_.FoundForUser());
}

TEST_F(HudsonRead, DeleteLowersCountersOnceForTheMessagesOwnBoard) {
  base_.Build(SmallBase());
  RawInfo before = base_.Info();
  Open(5);
  area_.SeekFirst(5);
  area_.DeleteMessage();
  EXPECT_TRUE(area_.IsDeleted());
  RawInfo after = base_.Info();
  EXPECT_EQ(after.active, before.active - 1);
  EXPECT_EQ(after.perBoard[5], before.perBoard[5] - 1);
  EXPECT_EQ(after.highest, before.highest);
  // The entry gives up its number but keeps its board, and the records stay in place, so positions
  // of later messages do not shift.
  EXPECT_EQ(base_.Index()[4].number, 0xFFFF);
  EXPECT_EQ(base_.Index()[4].board, 5);
  EXPECT_EQ(base_.ToIndex()[4], "* Deleted *");
  EXPECT_EQ(base_.Headers()[4].attributes & 0x01, 0x01);
  area_.DeleteMessage();  // again: nothing counted twice
  EXPECT_EQ(base_.Info().active, after.active);
  EXPECT_EQ(base_.Info().perBoard[5], after.perBoard[5]);
  EXPECT_EQ(WalkForward(area_, 1), (std::vector<int>{2}));

  // A message of board 3 deleted through this board's object.
  area_.SetPosition(2);
  area_.DeleteMessage();
  EXPECT_EQ(base_.Info().perBoard[3], before.perBoard[3] - 1);
  EXPECT_EQ(base_.Info().perBoard[5], after.perBoard[5]);
  // One of board 0 lowers only the total, and a counter at 0 stays 0.
  RawInfo zero = base_.Info();
  // The total is 3 by now. Setting it to 0 in the file while the area is open shows that deleting
  // works on the counters in the file, and that it does not wrap from 0 to 65535.
  zero.active = 0;
  base_.Put("MSGINFO.BBS", InfoBytes(zero));
  area_.SetPosition(5);
  area_.DeleteMessage();
  EXPECT_EQ(base_.Info().active, 0);
  EXPECT_EQ(base_.Info().perBoard, zero.perBoard);
}

TEST_F(HudsonRead, LastReadWordsPerBoard) {
  base_.Build(SmallBase());
  Open(5);
  EXPECT_EQ(area_.GetLastRead(0), 0);  // no file
  area_.SetLastRead(3, 0x1234);
  std::string file = base_.Bytes("LASTREAD.BBS");
  ASSERT_EQ(file.size(), 1600u);
  // A record has 400 bytes, one word for each of 200 boards. Record 3 starts at 1200 and the word
  // of board 5 is 8 bytes in; writing it to a new file fills records 0 to 2 with zeros.
  EXPECT_EQ(Le16(file, 3 * 400 + 2 * 4), 0x1234);
  EXPECT_EQ(file.substr(0, 3 * 400 + 8), std::string(3 * 400 + 8, '\0'));
  EXPECT_EQ(area_.GetLastRead(3), 0x1234);
  // Records past the end of the file, or before its start, read as 0.
  EXPECT_EQ(area_.GetLastRead(4), 0);
  EXPECT_EQ(area_.GetLastRead(-1), 0);
  area_.SetLastRead(1, 70000);  // low 16 bits
  EXPECT_EQ(area_.GetLastRead(1), 70000 & 0xFFFF);
  EXPECT_EQ(base_.Bytes("LASTREAD.BBS").size(), 1600u);

  HudsonArea board3(Real());
  board3.SetAreaPath(base_.Spec(3));
  // The last-read words need the path but no OpenArea call.
  EXPECT_EQ(board3.GetLastRead(3), 0);
  board3.SetLastRead(3, 7);
  EXPECT_EQ(area_.GetLastRead(3), 0x1234);
  uint8_t record[400];
  board3.ReadLastReadRecord(3, record);
  // Words are little-endian: board 3 is at byte 4 and board 5 at byte 8, where the low byte of
  // 0x1234 is 0x34.
  EXPECT_EQ(record[2 * 2], 7);
  EXPECT_EQ(record[2 * 4], 0x34);
  // The buffer still holds record 3, so this also shows that a record past the end is zeroed and
  // not left as it was.
  board3.ReadLastReadRecord(9, record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 400), std::string(400, '\0'));
}

TEST_F(HudsonRead, MessageCountReadAfresh) {
  std::vector<RawMessage> messages = SmallBase();
  messages.push_back(Msg(7, 201, "x", "y\r"));  // no such board, yet counted
  base_.Build(messages);
  Open(5);
  EXPECT_EQ(area_.GetMessageCount(), 6);
  // The post goes through a writer of its own while area_ stays open. The count then follows the
  // file, from 6 to 7, but the highest number still reads 7, as it was before the post.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base_.Spec(3), PrivateMessage()), 0);
  EXPECT_EQ(area_.GetMessageCount(), 7);
  EXPECT_EQ(area_.GetHighestNumber(), 7);
}

// OpenArea takes a base whose five files agree and refuses any other one,
// creating nothing.
TEST(HudsonOpen, BaseFilesConsistentOrDamaged) {
  struct Case {
    const char* name;
    std::string file;   // changed file, "" for none
    std::string bytes;  // its new content
    bool remove;
    bool damaged;
  };
  // Two whole header records, against the one message that the base in the loop is built with.
  std::string hdr2(2 * 187, '\0');
  const Case cases[] = {
      {"consistent", "", "", false, false},
      {"text of any size", "MSGTXT.BBS", std::string(77, 'x'), false, false},
      {"partial records do not count", "MSGIDX.BBS", std::string(3 + 2, '\0'), false, false},
      {"info missing", "MSGINFO.BBS", "", true, true},
      {"header file missing", "MSGHDR.BBS", "", true, true},
      {"text missing", "MSGTXT.BBS", "", true, true},
      {"index missing", "MSGIDX.BBS", "", true, true},
      {"recipient index missing", "MSGTOIDX.BBS", "", true, true},
      {"short info", "MSGINFO.BBS", std::string(405, '\0'), false, true},
      {"long info", "MSGINFO.BBS", std::string(407, '\0'), false, true},
      {"index count differs", "MSGIDX.BBS", std::string(6, '\0'), false, true},
      {"recipient count differs", "MSGTOIDX.BBS", "", false, true},
      {"header count differs", "MSGHDR.BBS", hdr2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    base.Build({Msg(1, 1, "Sysop", "a\r")});
    if (c.remove) {
      std::filesystem::remove(base.HostFile(c.file));
    } else if (!c.file.empty()) {
      // Empty content leaves the file in place with no records, which differs from removing it:
      // the count of 0 then disagrees with the 1 of the other files.
      base.Put(c.file, c.bytes);
    }
    auto before = SnapshotOf(base.BaseDir());
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    uint16_t code = area.OpenArea();
    EXPECT_EQ(code, c.damaged ? HudsonArea::kBaseDamaged : 0);
    if (code != 0) {
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);  // nothing created
    }
  }
}

}  // namespace
}  // namespace qv::test::hudson
