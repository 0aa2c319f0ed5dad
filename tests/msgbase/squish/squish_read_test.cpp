// Reading a Squish base: walking the index, headers, text without its
// control information, lines, the user search, rewriting and deleting
// messages, last-read values. Most cases read the byte-built fixture
// "read" (uids 1, 2 and 5; see data/make_fixtures.py).
#include <gtest/gtest.h>

#include "msgbase/squish/squish_area.h"
#include "tests/msgbase/squish/squish_fixture.h"

namespace qv::test::squish {
namespace {

using msgbase::NetAddress;
using msgbase::SquishArea;
using msgbase::SquishHash;

// Gives each test its own copy of the fixture with area_ already open on it. The raw check comes
// first, so a damaged fixture shows up as such and not as a reading error; after a fatal failure
// in SetUp the test body is not run.
class SquishRead : public ::testing::Test {
 protected:
  void SetUp() override {
    base_.CopyFixture("read");
    ASSERT_EQ(CheckBase(ReadRaw(base_)), "");
    area_.SetAreaPath(base_.Path());
    ASSERT_EQ(area_.OpenArea(), 0);
  }

  // Leaves area_ on the message with its header in memory, ready for the getters, the setters and
  // the text. The number is checked because SeekFirst would settle for the next higher uid.
  void Load(int32_t uid) {
    area_.SeekFirst(uid);
    ASSERT_EQ(area_.GetMsgNumber(), uid);
    area_.ReadHeader();
  }

  // Moves the position of area_ and leaves it behind the last record, so a test has to seek or
  // Load again before it uses a message.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> uids;
    for (area_.SeekFirst(0); area_.SeekFound(); area_.SeekNext()) {
      uids.push_back(area_.GetMsgNumber());
    }
    return uids;
  }

  SquishBase base_;
  // Declared after base_ and so destroyed before it, while the directory still exists.
  SquishArea area_{Real()};
};

TEST_F(SquishRead, WalksTheIndex) {
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 2, 5}));
  EXPECT_EQ(area_.GetMessageCount(), 3);
  EXPECT_EQ(area_.GetHighestNumber(), 5);
  // There is no uid 3, so the seek stops at uid 5, the third record. Display numbers count
  // records, not uids.
  area_.SeekFirst(3);
  EXPECT_EQ(area_.GetMsgNumber(), 5);
  EXPECT_EQ(area_.GetDisplayNumber(), 3);
  const int32_t saved = area_.GetPosition();
  area_.SeekFirst(6);
  EXPECT_FALSE(area_.SeekFound());
  EXPECT_EQ(area_.GetDisplayNumber(), 4);  // just behind the last record
  area_.SetPosition(saved);
  EXPECT_EQ(area_.GetMsgNumber(), 5);
  area_.SeekPrior();
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.SeekFirst(0);
  EXPECT_EQ(area_.GetMsgNumber(), 1);
  // Going back from the first record leaves the position in front of it, at display number 0, and
  // a further step back stays there.
  area_.SeekPrior();
  EXPECT_FALSE(area_.SeekFound());
  EXPECT_EQ(area_.GetDisplayNumber(), 0);
  area_.SeekPrior();
  EXPECT_EQ(area_.GetDisplayNumber(), 0);
}

TEST_F(SquishRead, HeadersOfTheMessages) {
  Load(2);
  EXPECT_EQ(area_.GetFromName(), "Jane Sysop");
  EXPECT_EQ(area_.GetToName(), "John Doe");
  EXPECT_EQ(area_.GetSubject(), "Hello");
  EXPECT_EQ(area_.GetOrigAddress(), (NetAddress{2, 250, 7, 1}));
  EXPECT_EQ(area_.GetDestAddress(), (NetAddress{1, 2, 3, 0}));
  EXPECT_EQ(area_.GetDate(), "12-31-05");
  EXPECT_EQ(area_.GetTime(), "08:05");
  EXPECT_EQ(area_.GetReplyTo(), 1);
  EXPECT_EQ(area_.GetFirstReply(), 5);
  EXPECT_EQ(area_.GetNextReply(), 0);
  EXPECT_EQ(area_.GetCost(), 0);
  EXPECT_EQ(area_.GetBoardNumber(), 0);
  EXPECT_TRUE(area_.IsPrivate());
  EXPECT_FALSE(area_.IsReceived());
  EXPECT_FALSE(area_.IsLocal());
  EXPECT_TRUE(area_.IsExportPending());
  Load(5);
  EXPECT_EQ(area_.GetToName(), "john doe");
  EXPECT_TRUE(area_.IsReceived());
  EXPECT_EQ(area_.GetDate(), "01-02-04");
  Load(1);
  EXPECT_TRUE(area_.IsLocal());
  EXPECT_FALSE(area_.IsExportPending());
  EXPECT_EQ(area_.GetSubject(), "Report");
}

// Message 2 carries 12 bytes of control information before its text.
TEST_F(SquishRead, ControlInformationIsSkipped) {
  Load(2);
  area_.RewindText();
  // Positions start at 1 and include the 12 control bytes, so the text begins at 13.
  EXPECT_EQ(area_.GetTextPosition(), 13);
  std::string text;
  for (char c = area_.GetChar(); c != 0; c = area_.GetChar()) text += c;
  EXPECT_EQ(text, "Hi John\rSecond line\r");
  EXPECT_TRUE(area_.EndOfText());
  area_.RewindText();
  EXPECT_FALSE(area_.EndOfText());
  EXPECT_EQ(area_.GetLine(79), "Hi John");
  // Position 24 is character 24 - 12 = 12 of the text. "Hi John" and its CR take 8, so reading
  // starts at the fourth letter of "Second".
  area_.SetTextPosition(24);  // positions count the control information
  EXPECT_EQ(area_.GetLine(79), "ond line");
}

// A reader may go from ReadHeader straight to the text (and to the text of
// the message it loaded, not the one before).
TEST_F(SquishRead, TextFollowsReadHeader) {
  Load(1);
  EXPECT_EQ(area_.GetLine(79), "alpha beta gamma");
  // The previous text was left partly read; loading another message has to reset the text position
  // without a call to RewindText.
  Load(5);
  EXPECT_FALSE(area_.EndOfText());
  EXPECT_EQ(area_.GetLine(79), "Old news");
  EXPECT_EQ(area_.GetLine(79), "");
  EXPECT_TRUE(area_.EndOfText());
}

TEST(SquishLines, WrappedAtTheLimit) {
  struct Line {
    std::string text;
    bool wrapped;
  };
  struct Case {
    std::string stored;
    uint16_t maxLen;
    std::vector<Line> lines;
  };
  // A line breaks behind the last blank within maxLen characters, or right at the limit if there
  // is none. "alpha beta" fills all 10, so the break falls after "alpha ". "beta gamma" is also
  // exactly 10 and still wraps, though its CR comes next. LF and 0x8D are dropped. A line holds at
  // most 255 characters even where maxLen is 300. The b is written as \x62 because a plain b would
  // be read as part of the hex escape before it.
  const Case cases[] = {
      {"alpha beta gamma\r", 10, {{"alpha ", true}, {"beta ", true}, {"gamma", false}}},
      {"one two three\r", 10, {{"one two ", true}, {"three", false}}},
      {"abcdefgh\r", 5, {{"abcde", true}, {"fgh", false}}},
      {"\r  two blanks\r", 79, {{"", false}, {"  two blanks", false}}},
      {"a\n\x8D\x62\r", 79, {{"ab", false}}},
      {"aaaa  bbbb\r", 5, {{"aaaa ", true}, {"bbbb", false}}},  // one blank lost
      {std::string(300, 'z') + "\r", 300, {{std::string(255, 'z'), true},
                                           {std::string(45, 'z'), false}}},
  };
  for (const Case& c : cases) {
    SquishBase base;
    ASSERT_EQ(base.Create(), 0);
    SquishArea area(Real());
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(c.stored);
    ASSERT_EQ(area.WriteMessage(), 0);
    // No seek comes between, so this relies on WriteMessage leaving the area at the new message.
    area.ReadHeader();
    for (const Line& line : c.lines) {
      EXPECT_EQ(area.GetLine(c.maxLen), line.text) << c.stored;
      EXPECT_EQ(area.LineWasWrapped(), line.wrapped) << line.text;
    }
    // One call more than there are lines gives "", the same as a blank line; only EndOfText tells
    // the two apart.
    EXPECT_EQ(area.GetLine(c.maxLen), "") << c.stored;
    EXPECT_TRUE(area.EndOfText());
  }
}

TEST_F(SquishRead, SearchByHashThenName) {
  area_.FindFirstForUser("JOHN DOE", "");
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.FindNextForUser();  // uid 5 has the same name but is received
  EXPECT_FALSE(area_.FoundForUser());
  // The second name is tried as well, and a match on either is enough. Case does not matter.
  area_.FindFirstForUser("Nobody", "john doe");
  EXPECT_EQ(area_.GetMsgNumber(), 2);
  area_.FindFirstForUser("Nobody", "Nobody Else");
  EXPECT_FALSE(area_.FoundForUser());
}

TEST(SquishSearch, PassesOverNamesWithTheSameHash) {
  // The test depends on this collision. If the hashes differed, the searches below would succeed
  // without ever comparing names.
  ASSERT_EQ(SquishHash("Joe ab"), SquishHash("Joe `r"));
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  for (const char* to : {"Joe ab", "Joe `r", "Joe ab"}) {
    TestMessage m = ShortReport();
    m.to = to;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), m), 0);
  }
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  // Message 1 has the same hash and comes first, so landing on 2 shows that the name decides. The
  // later search steps from 1 to 3 over message 2 in the same way.
  area.FindFirstForUser("joe `R", "");
  EXPECT_EQ(area.GetMsgNumber(), 2);
  area.FindNextForUser();
  EXPECT_FALSE(area.FoundForUser());
  area.FindFirstForUser("Joe AB", "");
  EXPECT_EQ(area.GetMsgNumber(), 1);
  area.FindNextForUser();
  EXPECT_EQ(area.GetMsgNumber(), 3);
}

TEST_F(SquishRead, RewrittenReceivedMessageLosesItsHash) {
  Load(2);
  area_.SetReceived(true);
  area_.SetSubject("Read by John");
  // The 28 bytes of the frame header hold the links and lengths. Rewriting the message header must
  // leave them alone, or the chain would break.
  const std::string frameBefore = base_.Bytes(".sqd").substr(ReadRaw(base_).index[1].frameOffset, 28);
  area_.RewriteHeader();
  EXPECT_EQ(area_.LastError(), 0);
  RawBase raw = ReadRaw(base_);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.index[1].hash, 0u);
  EXPECT_EQ(raw.sqd.substr(raw.index[1].frameOffset, 28), frameBefore);
  area_.FindFirstForUser("John Doe", "");
  EXPECT_FALSE(area_.FoundForUser());
  Load(2);
  EXPECT_TRUE(area_.IsReceived());
  EXPECT_EQ(area_.GetSubject(), "Read by John");

  // Once the message is no longer received, a zero hash would fail CheckBase and hide it from the
  // user search. The rewrite has to store the hash of the new recipient.
  area_.SetReceived(false);
  area_.SetToName("Someone Else");
  area_.RewriteHeader();
  raw = ReadRaw(base_);
  EXPECT_EQ(raw.index[1].hash, SquishHash("Someone Else"));
  EXPECT_EQ(CheckBase(raw), "");
}

// Another program deleted the message and reused its frame meanwhile.
TEST_F(SquishRead, RewriteLeavesAMessageGoneMeanwhileAlone) {
  const uint32_t f2 = ReadRaw(base_).index[1].frameOffset;
  Load(2);
  area_.SetSubject("stale");
  Delete(base_, 2);
  // The new message has to be small enough for the freed frame, so that it lands at the same
  // offset. The next assertion makes sure of that; otherwise the stale header would have nothing
  // to overwrite.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base_.Path(), OfLength(3)), 0);
  ASSERT_EQ(ReadRaw(base_).index.back().frameOffset, f2);
  const std::string before = base_.Bytes(".sqd");
  area_.RewriteHeader();
  EXPECT_EQ(base_.Bytes(".sqd"), before);
  EXPECT_EQ(CheckBase(ReadRaw(base_)), "");
}

TEST_F(SquishRead, DeletedMessagesJoinTheFreeChain) {
  const RawBase before = ReadRaw(base_);
  const uint32_t f1 = before.index[0].frameOffset, f2 = before.index[1].frameOffset,
                 f5 = before.index[2].frameOffset;
  Load(2);
  area_.DeleteMessage();
  EXPECT_EQ(area_.LastError(), 0);
  RawBase raw = ReadRaw(base_);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(area_.GetMessageCount(), 2);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(raw.lastFree, f2);
  // The fixture already has one free frame. A deleted frame is added at the end of the chain, so
  // its prev is that older frame.
  EXPECT_EQ(raw.FrameAt(f2).prev, before.firstFree);

  Load(5);
  area_.DeleteMessage();
  Load(1);
  area_.DeleteMessage();
  raw = ReadRaw(base_);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.firstFrame, 0u);
  EXPECT_EQ(raw.lastFrame, 0u);
  // One free frame from the fixture and three deleted ones: neighbours are not merged. The order
  // is that of deletion, 2, 5, 1, so f1 is last and f5 stands before it.
  EXPECT_EQ(raw.Chain(raw.firstFree).size(), 4u);
  EXPECT_EQ(raw.lastFree, f1);
  EXPECT_EQ(raw.FrameAt(f1).prev, f5);
  EXPECT_TRUE(Walk().empty());
}

TEST_F(SquishRead, SeeksSeeMessagesOfOthers) {
  EXPECT_EQ(Walk().size(), 3u);
  // Posted through a separate area object. area_ is not reopened, so the following walk has to
  // notice the change in the files by itself.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base_.Path(), ShortReport()), 0);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 2, 5, 6}));
  area_.FindFirstForUser("Sysop", "");
  EXPECT_EQ(area_.GetMsgNumber(), 1);
  area_.FindNextForUser();
  EXPECT_EQ(area_.GetMsgNumber(), 6);
}

// Under the lock the index in memory is the one that will be written back;
// a seek must not replace it with the file's.
TEST_F(SquishRead, SeekUnderTheLockKeepsTheChangedIndex) {
  ASSERT_TRUE(area_.LockArea());
  Load(2);
  area_.DeleteMessage();
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 5}));
  ASSERT_TRUE(area_.UnlockArea());
  EXPECT_EQ(CheckBase(ReadRaw(base_)), "");
  // The same list after the lock is released, with the files checked in between, shows that the
  // deletion was stored and not only kept in memory.
  EXPECT_EQ(Walk(), (std::vector<int32_t>{1, 5}));
}

TEST_F(SquishRead, LastReadValues) {
  EXPECT_EQ(area_.GetLastRead(0), 2);
  EXPECT_EQ(area_.GetLastRead(1), 5);
  EXPECT_EQ(area_.GetLastRead(2), 0);
  EXPECT_EQ(area_.GetLastRead(-1), 0);
  area_.SetLastRead(4, 77);
  // Each user has 4 bytes, so storing user 4 extends the file to 5 * 4 = 20. The users skipped on
  // the way read as 0.
  EXPECT_EQ(base_.Bytes(".sql").size(), 20u);
  for (int32_t user : {2, 3}) EXPECT_EQ(area_.GetLastRead(user), 0);
  EXPECT_EQ(area_.GetLastRead(4), 77);
  area_.SetLastRead(0, -9);
  EXPECT_EQ(area_.GetLastRead(0), -9);
  EXPECT_EQ(area_.GetLastRead(1), 5);
  EXPECT_EQ(base_.Bytes(".sql").size(), 20u);
}

// With nextUid fallen behind, the highest number is the index's highest
// uid.
TEST(SquishOwnOperations, HighestIndexUidOfTheFixture) {
  SquishBase base;
  base.CopyFixture("read");
  // Done before OpenArea so that the area starts from the changed header. CheckBase would report
  // this base, as its uids are not below nextUid.
  base.SetHeaderLong(20, 1);  // nextUid
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_EQ(area.GetHighestNumber(), 5);
}

// A base whose index is longer than what opening reads of it: seeks, a
// walk back, the user search and a seek under the lock reach the first
// messages too, and change nothing.
TEST(SquishLargeIndex, EveryMessageIsReached) {
  SquishBase base;
  BuildBase(base, 1000, 0);
  const RawBase before = ReadRaw(base);
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_EQ(area.GetHighestNumber(), 1000);
  area.SeekFirst(995);
  EXPECT_EQ(area.GetMsgNumber(), 995);
  // 995 - 900 = 95. The step count takes the position far back from the end of the index, and the
  // text "m95" confirms that record and frame still belong together.
  for (int i = 0; i < 900; ++i) area.SeekPrior();
  EXPECT_EQ(area.GetMsgNumber(), 95);
  area.ReadHeader();
  EXPECT_EQ(area.GetLine(79), "m95");
  std::vector<int32_t> walked;
  for (area.SeekFirst(0); area.SeekFound(); area.SeekNext()) walked.push_back(area.GetMsgNumber());
  ASSERT_EQ(walked.size(), 1000u);
  EXPECT_EQ(walked.front(), 1);
  EXPECT_EQ(walked.back(), 1000);
  area.FindFirstForUser("Sysop", "");
  EXPECT_EQ(area.GetMsgNumber(), 1);
  // No change is made under the lock, so the byte comparison at the end also shows that locking
  // and unlocking alone leave both files as they were.
  ASSERT_TRUE(area.LockArea());
  area.SeekFirst(3);
  EXPECT_EQ(area.GetMsgNumber(), 3);
  ASSERT_TRUE(area.UnlockArea());
  area.CloseArea();
  const RawBase after = ReadRaw(base);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

TEST(SquishLastRead, MissingFile) {
  SquishBase base;
  ASSERT_EQ(base.Create(), 0);
  std::filesystem::remove(base.dir().path() / "area.sql");
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  // The area is not opened; the path is enough for last-read values. A missing file reads as 0,
  // and the first write creates it, with zeros for user 0 in front of user 1.
  EXPECT_EQ(area.GetLastRead(0), 0);
  area.SetLastRead(1, 3);
  EXPECT_EQ(base.Bytes(".sql"), std::string("\0\0\0\0\x03\0\0\0", 8));
}

}  // namespace
}  // namespace qv::test::squish
