// Reading a base another program wrote (data/other.*), walking and
// searching it, reading texts as characters and lines, rewriting and
// deleting messages, last-read records.
#include <gtest/gtest.h>

#include "tests/support/fault_env.h"
#include "tests/msgbase/jam/jam_fixture.h"

namespace qv::test::jam {
namespace {

using msgbase::JamArea;
using msgbase::NetAddress;

platform::Env& Real() { return platform::DefaultEnv(); }

// Reads from the current text position to the end, so a header must be loaded first and a second
// call needs RewindText.
std::vector<std::string> Lines(JamArea& area, uint16_t maxLen = 79) {
  std::vector<std::string> lines;
  while (!area.EndOfText()) lines.push_back(area.GetLine(maxLen));
  return lines;
}

// Each line is 56 characters long, so it fits GetLine(79) without wrapping, and 90 of them make
// more than 5000 characters.
std::string LongLine(int n) {
  char line[80];
  std::snprintf(line, sizeof line, "Line %02d of a long message that runs past one read block.", n);
  return line;
}

// Every test gets its own copy of the "other" base, so it may write to it freely. The base starts
// at number 100 and has seven index entries, 100 to 106. Message 102 is deleted in its header
// only, while 104 is marked in the index.
class JamOtherBase : public ::testing::Test {
 protected:
  void SetUp() override {
    area_.SetAreaPath(base_.Path());
    ASSERT_EQ(area_.OpenArea(), 0);
  }
  void TearDown() override { EXPECT_EQ(area_.CloseArea(), 0); }
  // SetPosition just moves the cursor; ReadHeader does the loading. A failed ASSERT here returns
  // from Load alone, so the calling test goes on with the failure recorded.
  void Load(int32_t number) {
    area_.SetPosition(number);
    area_.ReadHeader();
    ASSERT_EQ(area_.LastError(), 0);
  }

  // Declared before area_ so that the area is destroyed first, while the directory still exists.
  JamBase base_{"other"};
  JamArea area_{Real()};
};

TEST_F(JamOtherBase, EveryKindOfControlLine) {
  EXPECT_EQ(area_.GetHighestNumber(), 106);
  // Seven numbers less the deleted 102 and 104 leave five messages, so the count can't be used to
  // work out the highest number.
  EXPECT_EQ(area_.GetMessageCount(), 5);
  area_.SeekFirst(0);
  ASSERT_TRUE(area_.SeekFound());
  EXPECT_EQ(area_.GetPosition(), 100);
  area_.ReadHeader();
  EXPECT_EQ(area_.GetMsgNumber(), 100);
  EXPECT_EQ(area_.GetFromName(), "Ann Other");
  EXPECT_EQ(area_.GetToName(), "Sysop");
  EXPECT_EQ(area_.GetSubject(), "Routing test");
  EXPECT_EQ(area_.GetOrigAddress(), (NetAddress{2, 250, 7, 0}));
  EXPECT_EQ(area_.GetDestAddress(), (NetAddress{2, 250, 1, 0}));
  EXPECT_EQ(area_.GetDate(), "05-14-24");
  // The hour is padded with a blank, not a zero.
  EXPECT_EQ(area_.GetTime(), " 9:05");
  EXPECT_EQ(area_.GetReplyTo(), 99);
  EXPECT_EQ(area_.GetFirstReply(), 105);
  EXPECT_EQ(area_.GetNextReply(), 0);
  EXPECT_EQ(area_.GetCost(), 7);
  EXPECT_TRUE(area_.IsLocal());
  EXPECT_TRUE(area_.IsPrivate());
  EXPECT_TRUE(area_.IsKillSent());
  EXPECT_FALSE(area_.IsDeleted());
  EXPECT_FALSE(area_.IsReceived());
  // Control lines come ahead of the body, each with its leading \x01. The literals are split
  // before CHRS and FLAGS because a hex escape takes in all hex digits that follow it, and C and F
  // are hex digits.
  EXPECT_EQ(Lines(area_), (std::vector<std::string>{
                              "\x01MSGID: 2:250/7 5a5b5c5d",
                              "\x01REPLY: 2:250/1 01020304",
                              "\x01PID: OtherEdit 1.0",
                              "\x01TZUTC: 0100",
                              "\x01Via 2:250/1 @20240514.090700 OtherTosser",
                              "\x01" "CHRS: CP437 2",
                              "\x01SEEN-BY: 250/1 7",
                              "\x01PATH: 250/7 1",
                              "\x01" "FLAGS: DIR",
                              "Hello Sysop,",
                              "",
                              "This base was written byte by byte.",
                          }));
  EXPECT_FALSE(area_.LineWasWrapped());
  // Reading past the end gives 0 and leaves the text at its end.
  EXPECT_EQ(area_.GetChar(), 0);
  EXPECT_TRUE(area_.EndOfText());
}

// A text longer than one read block, and a message without the address
// subfields of the one before it.
TEST_F(JamOtherBase, LongTextAndAddressesOfItsOwn) {
  // Message 100 leaves the destination 2:250/1 in memory. Message 101 has none of its own, so the
  // empty address expected below shows that ReadHeader clears the old one.
  Load(100);
  Load(101);
  EXPECT_EQ(area_.GetFromName(), "Bob Point");
  EXPECT_EQ(area_.GetOrigAddress(), (NetAddress{2, 250, 7, 3}));
  EXPECT_EQ(area_.GetDestAddress(), (NetAddress{}));
  EXPECT_EQ(area_.GetDate(), "12-31-31");
  EXPECT_EQ(area_.GetTime(), "23:59");
  EXPECT_FALSE(area_.IsLocal());
  std::vector<std::string> expected;
  for (int n = 1; n <= 90; ++n) expected.push_back(LongLine(n));
  EXPECT_EQ(Lines(area_), expected);
  // Back into the middle of the text and on from there.
  area_.RewindText();
  for (int i = 0; i < 60; ++i) area_.GetLine(79);
  int32_t at = area_.GetTextPosition();
  EXPECT_EQ(area_.GetLine(79), LongLine(61));
  area_.SetTextPosition(at);
  EXPECT_EQ(area_.GetLine(79), LongLine(61));
  area_.RewindText();
  EXPECT_EQ(area_.GetLine(79), LongLine(1));
}

// Deleted only in its header by another program: still walked, told by
// IsDeleted. A file attach and a file request name their file as the
// subject. The last character of a text without a closing CR is read.
TEST_F(JamOtherBase, DeletedAttachedRequested) {
  Load(102);
  EXPECT_TRUE(area_.IsDeleted());
  EXPECT_EQ(area_.GetSubject(), "Gone");
  Load(103);
  EXPECT_TRUE(area_.IsFileAttach());
  EXPECT_EQ(area_.GetSubject(), "REPORT.ZIP");
  EXPECT_EQ(area_.GetDestAddress(), (NetAddress{2, 250, 1, 0}));
  EXPECT_EQ(Lines(area_), std::vector<std::string>{"See attached."});
  Load(106);
  EXPECT_TRUE(area_.IsFreq());
  EXPECT_EQ(area_.GetSubject(), "NODELIST.ZIP");
  Load(105);
  EXPECT_TRUE(area_.IsReceived());
  EXPECT_EQ(area_.GetToName(), "sysop");
}

TEST_F(JamOtherBase, SeekingSkipsEntriesMarkedInTheIndex) {
  std::vector<int32_t> forward;
  for (area_.SeekFirst(0); area_.SeekFound(); area_.SeekNext()) forward.push_back(area_.GetPosition());
  // 104 is missing because its index entry is marked. 102 stays, since seeking goes by the index
  // and not by the deleted bit in the header.
  EXPECT_EQ(forward, (std::vector<int32_t>{100, 101, 102, 103, 105, 106}));
  // A search that runs out leaves the cursor one beyond the last number, so SeekPrior can start
  // from there and reach 106. Going backward it ends at 99 in the same way.
  EXPECT_EQ(area_.GetPosition(), 107);
  area_.SeekNext();
  EXPECT_FALSE(area_.SeekFound());
  std::vector<int32_t> backward;
  for (area_.SeekPrior(); area_.SeekFound(); area_.SeekPrior()) backward.push_back(area_.GetPosition());
  EXPECT_EQ(backward, (std::vector<int32_t>{106, 105, 103, 102, 101, 100}));
  EXPECT_EQ(area_.GetPosition(), 99);
  // The start number itself counts if its entry is usable. 104 is marked, so the search moves on
  // to 105.
  area_.SeekFirst(104);
  EXPECT_EQ(area_.GetPosition(), 105);
  area_.SeekFirst(107);
  EXPECT_FALSE(area_.SeekFound());
  // Numbers far outside the base act like its nearest end: SeekFirst and SeekNext from far below
  // give 100, and SeekPrior from far above gives 106.
  area_.SeekFirst(-2000000000);
  EXPECT_EQ(area_.GetPosition(), 100);
  area_.SetPosition(2000000000);
  area_.SeekPrior();
  EXPECT_EQ(area_.GetPosition(), 106);
  area_.SetPosition(-2000000000);
  area_.SeekNext();
  EXPECT_EQ(area_.GetPosition(), 100);
  area_.SetPosition(104);
  // After SetPosition, SeekFound is true even for the marked entry 104, so it does not tell that
  // the message there is live.
  EXPECT_TRUE(area_.SeekFound());
}

TEST_F(JamOtherBase, MailForAUser) {
  std::vector<int32_t> found;
  for (area_.FindFirstForUser("Sysop", ""); area_.FoundForUser(); area_.FindNextForUser()) {
    found.push_back(area_.GetPosition());
    EXPECT_EQ(util::UpperCase(area_.GetToName()), "SYSOP");
  }
  // 102 and 104 are deleted, 105 received; 106 is to "SYSOP".
  EXPECT_EQ(found, (std::vector<int32_t>{100, 103, 106}));
  found.clear();
  // The second argument is another name to look for. No message is to "nobody", but 101 is to all,
  // and case does not matter.
  for (area_.FindFirstForUser("nobody", "ALL"); area_.FoundForUser(); area_.FindNextForUser()) {
    found.push_back(area_.GetPosition());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{101}));
  // The header of a message found is loaded whole.
  area_.FindFirstForUser("", "all");
  ASSERT_TRUE(area_.FoundForUser());
  EXPECT_EQ(area_.GetFromName(), "Bob Point");
  EXPECT_EQ(Lines(area_).size(), 90u);
  area_.FindFirstForUser("", "");
  EXPECT_FALSE(area_.FoundForUser());
}

TEST_F(JamOtherBase, LastReadRecords) {
  EXPECT_EQ(area_.GetLastRead(1), 106);  // the later of two records in a block
  EXPECT_EQ(area_.GetLastRead(7), 101);
  // A user without a record reads as 0 with no error, unlike the absent file further down, which
  // also gives 0 but sets LastError to 2.
  EXPECT_EQ(area_.GetLastRead(9), 0);
  EXPECT_EQ(area_.LastError(), 0);
  area_.SetLastRead(7, 104);
  EXPECT_EQ(area_.LastError(), 0);
  std::string jlr = base_.Bytes(".JLR");
  // Still three records of 16 bytes: user 7 had one, the second, and it is changed in place. Its
  // name checksum stays and both message numbers become 104.
  ASSERT_EQ(jlr.size(), 48u);
  EXPECT_EQ(Le32(jlr, 16), msgbase::JamNameCrc("Ann Other"));
  EXPECT_EQ(Le32(jlr, 20), 7u);
  EXPECT_EQ(Le32(jlr, 24), 104u);
  EXPECT_EQ(Le32(jlr, 28), 104u);
  area_.SetLastRead(9, 103);
  jlr = base_.Bytes(".JLR");
  // User 9 had no record, so one is appended and the file grows from 48 to 64 bytes. With no name
  // at hand, the user number fills the checksum field too. The literal needs its length of 16
  // because it holds zero bytes.
  ASSERT_EQ(jlr.size(), 64u);
  EXPECT_EQ(jlr.substr(48), std::string("\x09\0\0\0\x09\0\0\0\x67\0\0\0\x67\0\0\0", 16));
  EXPECT_EQ(area_.GetLastRead(9), 103);
  // Without a .JLR: 0, and nothing is created.
  base_.dir().Write("gone", "");
  std::filesystem::remove(base_.dir().path() / "other.jlr");
  EXPECT_EQ(area_.GetLastRead(1), 0);
  EXPECT_EQ(area_.LastError(), 2);
  area_.SetLastRead(1, 5);
  EXPECT_EQ(area_.LastError(), 2);
  EXPECT_FALSE(base_.dir().Exists("other.jlr"));
}

// A user with two records far apart: the later one counts, read and
// written, however many records lie between them.
TEST_F(JamOtherBase, LastReadRecordsFarApart) {
  // Builds one 16-byte record with the user in the first two fields and the value in the last two.
  auto record = [](uint32_t user, int32_t value) {
    std::string r(16, '\0');
    PutLe32(r, 0, user);
    PutLe32(r, 4, user);
    PutLe32(r, 8, uint32_t(value));
    PutLe32(r, 12, uint32_t(value));
    return r;
  };
  std::string jlr = record(5, 10);
  // 300 records, or 4800 bytes, lie between the two of user 5, so a search that stops at the first
  // match or after one block would return 10.
  for (uint32_t user = 100; user < 400; ++user) jlr += record(user, 1);
  jlr += record(5, 20);
  base_.Put(".JLR", jlr);
  EXPECT_EQ(area_.GetLastRead(5), 20);
  area_.SetLastRead(5, 30);
  std::string now = base_.Bytes(".JLR");
  ASSERT_EQ(now.size(), jlr.size());
  // The earlier record keeps its 10; just the last one in the file is updated.
  EXPECT_EQ(now.substr(0, 16), jlr.substr(0, 16));
  EXPECT_EQ(Le32(now, now.size() - 4), 30u);
  EXPECT_EQ(area_.GetLastRead(5), 30);
}

// The other program's base header is kept: its reserved bytes, password
// and base number; the counters go on from its values.
TEST_F(JamOtherBase, PostingIntoIt) {
  std::string before = base_.Bytes(".JHR");
  ASSERT_EQ(PostMessage(area_, Numbered(1)), 0);
  EXPECT_EQ(area_.GetMsgNumber(), 107);
  std::string after = base_.Bytes(".JHR");
  EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
  // The change counter goes from 42 to 43 and the message count from 5 to 6. These eight bytes are
  // the only part of the base header that a post alters here.
  EXPECT_EQ(Le32(after, 8), 43u);
  EXPECT_EQ(Le32(after, 12), 6u);
  EXPECT_EQ(after.substr(16, 1024 - 16), before.substr(16, 1024 - 16));
  EXPECT_EQ(after.substr(0, before.size()).substr(1024), before.substr(1024));
  // Record 7 is message 107, as 100 + 7. Its header starts where the file used to end, so the
  // older headers keep their offsets.
  EXPECT_EQ(base_.Index()[7].headerOffset, int32_t(before.size()));
  area_.SeekFirst(107);
  area_.ReadHeader();
  EXPECT_EQ(Lines(area_), (std::vector<std::string>{"message 1", "second line of 1"}));
}

// The fixed part of the loaded header goes back where it was read from;
// nothing else changes. Without a loaded header of the current message
// nothing is written.
TEST_F(JamOtherBase, RewriteHeader) {
  std::string before = base_.Bytes(".JHR");
  uint32_t offset = uint32_t(base_.Index()[0].headerOffset);
  Load(100);
  area_.SetReceived(true);
  area_.RewriteHeader();
  EXPECT_EQ(area_.LastError(), 0);
  std::string after = base_.Bytes(".JHR");
  std::string expected = before;
  // The attributes are the four bytes at 52 of the header, and 0x8 is the received bit. The change
  // counter stays as it was, or the comparison of the whole file would fail.
  PutLe32(expected, offset + 52, Le32(before, offset + 52) | 0x8);
  EXPECT_EQ(after, expected);

  // The cursor is now on 101 while the header in memory is still that of 100. RewriteHeader
  // refuses this with kNotLoaded instead of writing one message's header for another.
  area_.SeekNext();
  area_.SetReceived(true);
  area_.RewriteHeader();
  EXPECT_EQ(area_.LastError(), JamArea::kNotLoaded);
  EXPECT_EQ(base_.Bytes(".JHR"), expected);
}

// The header's deleted bit goes to the file with the index mark, under
// the lock; counters follow.
TEST_F(JamOtherBase, DeleteMessage) {
  std::string jhr = base_.Bytes(".JHR");
  std::string jdx = base_.Bytes(".JDX");
  uint32_t offset = uint32_t(base_.Index()[1].headerOffset);
  Load(101);
  area_.DeleteMessage();
  EXPECT_EQ(area_.LastError(), 0);
  EXPECT_TRUE(area_.IsDeleted());
  EXPECT_EQ(area_.GetMessageCount(), 4);
  std::string expected = jhr;
  // The top bit of the attributes marks the message as deleted. In the base header the change
  // counter rises from 42 to 43 and the count falls from 5 to 4.
  PutLe32(expected, offset + 52, Le32(jhr, offset + 52) | 0x80000000u);
  PutLe32(expected, 8, 43);
  PutLe32(expected, 12, 4);
  EXPECT_EQ(base_.Bytes(".JHR"), expected);
  std::string expectedIndex = jdx;
  // Record 1 starts at byte 8. Its name checksum becomes all ones, which makes seeking skip it,
  // while the header offset behind it is kept.
  PutLe32(expectedIndex, 8, 0xFFFFFFFFu);
  EXPECT_EQ(base_.Bytes(".JDX"), expectedIndex);
  EXPECT_EQ(base_.Index()[1].headerOffset, int32_t(offset));
  area_.SeekFirst(101);
  EXPECT_EQ(area_.GetPosition(), 102);

  // Already deleted, in memory or only on disk: nothing changes.
  area_.SetPosition(101);
  area_.DeleteMessage();
  Load(102);
  area_.DeleteMessage();
  area_.SetPosition(104);
  area_.DeleteMessage();
  EXPECT_EQ(base_.Bytes(".JHR"), expected);
  EXPECT_EQ(base_.Bytes(".JDX"), expectedIndex);

  // The cursor moved on without ReadHeader: the message there is deleted,
  // from its own header, and the loaded one is left alone.
  Load(100);
  area_.SetPosition(103);
  area_.DeleteMessage();
  // IsDeleted speaks of the header in memory, still that of 100. ReadHeader has to load 103 before
  // its new state can be seen.
  EXPECT_FALSE(area_.IsDeleted());
  area_.ReadHeader();
  EXPECT_TRUE(area_.IsDeleted());
  EXPECT_EQ(area_.GetSubject(), "REPORT.ZIP");
  EXPECT_EQ(Le32(base_.Bytes(".JHR"), 12), 3u);
}

// Texts of our own for the line rules.
class JamLines : public ::testing::Test {
 protected:
  void SetUp() override {
    area_.SetAreaPath(base_.Path());
    ASSERT_EQ(area_.CreateArea(0, 0), 0);
    ASSERT_EQ(area_.OpenArea(), 0);
  }
  void TearDown() override { area_.CloseArea(); }
  // Stores a message and loads it at once. This works without a seek because WriteMessage makes
  // the new message the current one, so the lines read afterwards come from the files.
  void Store(const std::string& text, const std::vector<std::string>& kludges = {}) {
    area_.StartNewMessage();
    area_.SetToName("Sysop");
    for (const std::string& k : kludges) area_.AddKludge(k);
    area_.AddText(text);
    ASSERT_EQ(area_.WriteMessage(), 0);
    area_.ReadHeader();
  }
  struct Line {
    std::string text;
    bool wrapped;
    // The test framework uses this comparison for whole vectors of lines and the operator below to
    // print them when they differ.
    friend bool operator==(const Line&, const Line&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Line& l) {
      return o << '"' << l.text << '"' << (l.wrapped ? " wrapped" : "");
    }
  };
  std::vector<Line> All(uint16_t maxLen) {
    std::vector<Line> lines;
    while (!area_.EndOfText()) {
      std::string text = area_.GetLine(maxLen);
      // LineWasWrapped describes the line just returned, so it has to be asked before the next
      // GetLine.
      lines.push_back({text, area_.LineWasWrapped()});
    }
    return lines;
  }

  JamBase base_;
  JamArea area_{Real()};
};

struct LineCase {
  std::string text;
  uint16_t maxLen;
  std::vector<std::pair<std::string, bool>> lines;
};

// A line breaks after the last blank among its first maxLen characters, and that blank stays on
// it. In "one two three" at width 10 the first ten are "one two th", giving "one two " and then
// "three". Without a blank the word is cut at the width. A blank at the start of a wrapped rest is
// dropped, as in "word  two", but one after a CR is kept.
TEST_F(JamLines, WordWrap) {
  // LF, 0x8D and zero bytes vanish from the text, so the eight bytes of the seventh case read
  // "abcd". The last case fills the width exactly: the ten letters count as wrapped before the CR
  // is seen, and the CR then yields an empty line.
  const LineCase cases[] = {
      {"alpha beta gamma\r", 10, {{"alpha ", true}, {"beta ", true}, {"gamma", false}}},
      {"one two three\r", 10, {{"one two ", true}, {"three", false}}},
      {"abcdefghijk\r", 10, {{"abcdefghij", true}, {"k", false}}},
      {"abcdefgh\r", 5, {{"abcde", true}, {"fgh", false}}},
      {"\rnext\r", 10, {{"", false}, {"next", false}}},
      {"word  two\r", 5, {{"word ", true}, {"two", false}}},
      {std::string("ab\n\x8D" "c\0d\r", 8), 10, {{"abcd", false}}},
      {"  lead\r", 10, {{"  lead", false}}},
      {"abcdefghij\r", 10, {{"abcdefghij", true}, {"", false}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    Store(c.text);
    std::vector<Line> expected;
    for (const auto& [t, w] : c.lines) expected.push_back({t, w});
    EXPECT_EQ(All(c.maxLen), expected);
    // Asking beyond the end gives an empty line.
    EXPECT_EQ(area_.GetLine(10), "");
  }
}

TEST_F(JamLines, ControlLinesBeforeTheBody) {
  Store("body\r", {"\x01MSGID: 1:2/3 12345678", "\x01TZUTC: 0100"});
  EXPECT_EQ(All(79), (std::vector<Line>{{"\x01MSGID: 1:2/3 12345678", false},
                                        {"\x01TZUTC: 0100", false},
                                        {"body", false}}));
  // Characters, and positions inside the control lines.
  area_.RewindText();
  int32_t start = area_.GetTextPosition();
  // Positions in the control lines are negative, which keeps them apart from those in the stored
  // text. A caller must not take a negative position for an error.
  EXPECT_LT(start, 0);
  std::string all;
  while (!area_.EndOfText()) all += area_.GetChar();
  EXPECT_EQ(all, "\x01MSGID: 1:2/3 12345678\r\x01TZUTC: 0100\rbody\r");
  // One past the start skips the \x01 and lands on the M of MSGID.
  area_.SetTextPosition(start + 1);
  EXPECT_EQ(area_.GetChar(), 'M');
  // A position before the first control line is moved up to its start.
  area_.SetTextPosition(-100000);
  EXPECT_EQ(area_.GetChar(), '\x01');
}

}  // namespace
}  // namespace qv::test::jam
