// Creating a base and posting into it, checked on the raw files by the
// fixture's own reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "msgbase/area_factory.h"
#include "msgbase/hudson/hudson_area.h"
#include "platform/posix_env.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/hudson/hudson_fixture.h"

namespace qv::test::hudson {
namespace {

using msgbase::HudsonArea;
using msgbase::NetAddress;

// Runs HudsonArea against temporary message bases and compares the bytes it leaves with values
// worked out by hand, so that the module's encoder is not checked by its own decoder. An area gets
// a path made of a three-character board number and a directory, is opened, which creates absent
// files, and then takes messages. PostMessage posts into an area that is already open, while
// PostOnce needs only the format and the location. Headers, Index, Info and TextOf of the fixture
// then read the result back. Where the calls themselves matter, LockRecorder or FaultEnv stands
// between the area and the real file system.
platform::Env& Real() { return platform::DefaultEnv(); }

// The sizes are those of the records on disk, so a change in one of them would shift every record
// after the first. The info record is three 16-bit words and 200 board counters of 16 bits: 6 +
// 400 = 406.
TEST(HudsonRecords, SizesAndFieldOffsets) {
  EXPECT_EQ(msgbase::kHudsonInfoSize, 406u);
  EXPECT_EQ(msgbase::kHudsonIndexSize, 3u);
  EXPECT_EQ(msgbase::kHudsonToIndexSize, 36u);
  EXPECT_EQ(msgbase::kHudsonHeaderSize, 187u);
  EXPECT_EQ(msgbase::HudsonTextBlock::kSize, 256u);
  EXPECT_EQ(msgbase::HudsonLastReadRecord::kSize, 400u);

  // Every field a distinct value, encoded by the module and read back by
  // the fixture's own offsets.
  msgbase::HudsonHeader h;
  // The two bytes of each word differ, so swapped bytes show as well as swapped fields: 0x0102
  // stored in the wrong order would read back as 0x0201.
  h.msgNumber = 0x0102; h.replyTo = 0x0304; h.firstReply = 0x0506;
  h.timesRead = 0x0708; h.firstBlock = 0x090A; h.blockCount = 0x0B0C;
  h.destNet = 0x0D0E; h.destNode = 0x0F10; h.origNet = 0x1112;
  h.origNode = 0x1314; h.destZone = 0x15; h.origZone = 0x16; h.cost = 0x1718;
  h.attributes = 0x19; h.netAttributes = 0x1A; h.board = 0x1B;
  h.postTime = "12:34"; h.postDate = "01-02-03";
  h.toName = std::string(40, 't');  // cut to 35
  h.fromName = "From"; h.subject = std::string(80, 's');  // cut to 72
  // The buffer starts full of 0xEE, so a byte the encoder leaves untouched cannot pass for a zero.
  // The check of the from name relies on this: its field starts at 78 with a length byte, "From"
  // takes 4 of the 35 characters, and the other 31 must have been cleared.
  std::string bytes(187, '\xEE');
  msgbase::EncodeHudsonHeader(h, reinterpret_cast<uint8_t*>(bytes.data()));
  RawHeader r = ParseHeader(bytes);
  EXPECT_EQ(r.number, 0x0102); EXPECT_EQ(r.replyTo, 0x0304);
  EXPECT_EQ(r.firstReply, 0x0506); EXPECT_EQ(r.timesRead, 0x0708);
  EXPECT_EQ(r.firstBlock, 0x090A); EXPECT_EQ(r.blockCount, 0x0B0C);
  EXPECT_EQ(r.destNet, 0x0D0E); EXPECT_EQ(r.destNode, 0x0F10);
  EXPECT_EQ(r.origNet, 0x1112); EXPECT_EQ(r.origNode, 0x1314);
  EXPECT_EQ(r.destZone, 0x15); EXPECT_EQ(r.origZone, 0x16);
  EXPECT_EQ(r.cost, 0x1718); EXPECT_EQ(r.attributes, 0x19);
  EXPECT_EQ(r.netAttributes, 0x1A); EXPECT_EQ(r.board, 0x1B);
  EXPECT_EQ(r.time, "12:34"); EXPECT_EQ(r.date, "01-02-03");
  EXPECT_EQ(r.to, std::string(35, 't'));
  EXPECT_EQ(r.from, "From");
  EXPECT_EQ(r.subject, std::string(72, 's'));
  // Unused bytes of a text field are zero.
  EXPECT_EQ(bytes.substr(78 + 1 + 4, 31), std::string(31, '\0'));

  // A damaged length byte reads as the capacity, never beyond the field.
  bytes[42] = char(200);
  // Byte 42 is the length of the to name, and 42 + 1 + 35 = 78 is where the from name starts.
  // Taken as it stands, a length of 200 would reach byte 243, past the names, the subject and the
  // end of the 187-byte record.
  EXPECT_EQ(msgbase::DecodeHudsonHeader(reinterpret_cast<uint8_t*>(bytes.data()))
                .toName.size(),
            35u);

  RawInfo info;
  info.lowest = 1; info.highest = 0x0203; info.active = 0x0405;
  info.perBoard[1] = 0x0607; info.perBoard[200] = 0x0809;
  std::string infoBytes = InfoBytes(info);
  msgbase::HudsonInfo decoded =
      msgbase::DecodeHudsonInfo(reinterpret_cast<uint8_t*>(infoBytes.data()));
  EXPECT_EQ(decoded.highestNumber, 0x0203);
  EXPECT_EQ(decoded.activeTotal, 0x0405);
  // The fixture indexes the counters by board number, the module from 0: board 1 is element 0 and
  // board 200 is element 199.
  EXPECT_EQ(decoded.activePerBoard[0], 0x0607);
  EXPECT_EQ(decoded.activePerBoard[199], 0x0809);
  std::string again(406, '\0');
  msgbase::EncodeHudsonInfo(decoded, reinterpret_cast<uint8_t*>(again.data()));
  // Comparing the whole record also covers the lowest number, which has no check of its own above.
  EXPECT_EQ(again, infoBytes);
}

TEST(HudsonWrite, FirstOpenCreatesAnEmptyBaseAndTheFirstMessageIsNumberOne) {
  HudsonBase base;
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(12));
  ASSERT_EQ(area.OpenArea(), 0);
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                           "MSGHDR.BBS", "MSGTXT.BBS"}) {
    EXPECT_TRUE(base.Has(name)) << name;
  }
  RawInfo info = base.Info();
  EXPECT_EQ(base.Bytes("MSGINFO.BBS").size(), 406u);
  EXPECT_EQ(info.lowest, 1);
  EXPECT_EQ(info.highest, 0);
  EXPECT_EQ(info.active, 0);
  // The board counters start at byte 6, behind the lowest, highest and active words, and fill the
  // other 400 bytes.
  EXPECT_EQ(base.Bytes("MSGINFO.BBS").substr(6), std::string(400, '\0'));
  EXPECT_EQ(area.GetHighestNumber(), 0);

  TestMessage m = PrivateMessage();
  // Zone 258 does not fit the one byte the header has for a zone, so 258 - 256 = 2 is stored. The
  // points are 0, which is why the text checked below has no control lines in front.
  m.dest = {258, 250, 7, 0};
  m.orig = {2, 251, 8, 0};
  m.subject = std::string(80, 'S');
  m.from = std::string(40, 'F');
  ASSERT_EQ(PostMessage(area, m), 0);
  EXPECT_EQ(area.GetMsgNumber(), 1);
  // The position counts header records from 0, the message number from 1, so the first message has
  // position 0 and number 1.
  EXPECT_EQ(area.GetPosition(), 0);
  ASSERT_EQ(area.CloseArea(), 0);

  ASSERT_EQ(base.Headers().size(), 1u);
  RawHeader h = base.Headers()[0];
  EXPECT_EQ(h.number, 1);
  EXPECT_EQ(h.firstBlock, 0);
  EXPECT_EQ(h.blockCount, 1);
  EXPECT_EQ(h.timesRead, 0);
  EXPECT_EQ(h.destZone, 2);  // 258, low 8 bits
  EXPECT_EQ(h.destNet, 250);
  EXPECT_EQ(h.destNode, 7);
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.origNet, 251);
  EXPECT_EQ(h.origNode, 8);
  EXPECT_EQ(h.attributes, 0x40 | 0x08);  // local, private
  EXPECT_EQ(h.netAttributes, 0);
  EXPECT_EQ(h.board, 12);
  EXPECT_EQ(h.time, "21:07");
  EXPECT_EQ(h.date, "05-14-24");
  EXPECT_EQ(h.to, "Sysop");
  EXPECT_EQ(h.from, std::string(35, 'F'));
  EXPECT_EQ(h.subject, std::string(72, 'S'));
  // The to name's field starts at 42. Six bytes on, behind the length byte and the five letters of
  // "Sysop", the other 30 of its 35 characters must be zero.
  EXPECT_EQ(base.Bytes("MSGHDR.BBS").substr(42 + 6, 30), std::string(30, '\0'));
  EXPECT_EQ(base.TextOf(h), "line one\rline two\r");
  // The unused rest of the text block is zero.
  EXPECT_EQ(base.Bytes("MSGTXT.BBS").size(), 256u);
  // A block is a length byte and 255 characters. The two lines with their CRs take 9 + 9 = 18, so
  // the zeros start at byte 19 and run for 237 bytes.
  EXPECT_EQ(base.Bytes("MSGTXT.BBS").substr(1 + 18), std::string(256 - 19, '\0'));
  ASSERT_EQ(base.Index().size(), 1u);
  EXPECT_EQ(base.Index()[0].number, 1);
  EXPECT_EQ(base.Index()[0].board, 12);
  EXPECT_EQ(base.ToIndex(), std::vector<std::string>{"Sysop"});
  EXPECT_EQ(base.Info().highest, 1);
  EXPECT_EQ(base.Info().active, 1);
  EXPECT_EQ(base.Info().perBoard[12], 1);
  // The poster's message waits for no export.
  EXPECT_FALSE(base.Has("ECHOMAIL.BBS"));
  EXPECT_FALSE(base.Has("NETMAIL.BBS"));
}

TEST(HudsonWrite, AreaSpecificationGivesBoardAndDirectory) {
  HudsonBase base;
  struct Case {
    std::string board;
    bool accepted;
    int number;
  };
  // The board text is exactly three characters, filled up in front with zeros or spaces. The cases
  // sit on both sides of the limits: 1 and 200 are taken, 0 and 201 refused, as are a sign, a
  // letter between digits and blanks alone.
  const Case cases[] = {{"001", true, 1},   {" 12", true, 12}, {"200", true, 200},
                        {"  7", true, 7},   {"000", false, 0}, {"201", false, 0},
                        {"999", false, 0},  {"-01", false, 0}, {"abc", false, 0},
                        {"1x2", false, 0},  {"   ", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("board text '" + c.board + "'");
    auto before = SnapshotOf(base.BaseDir());
    HudsonArea area(Real());
    area.SetAreaPath(c.board + base.BaseDir());
    uint16_t code = area.OpenArea();
    if (!c.accepted) {
      EXPECT_EQ(code, HudsonArea::kBadBoard);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);  // nothing written
      EXPECT_EQ(area.WriteMessage(), platform::kFileNotOpen);
      // No result of SetLastRead is looked at here, so the absent LASTREAD.BBS is what shows that
      // it wrote nothing for a refused board.
      area.SetLastRead(0, 5);
      EXPECT_FALSE(base.Has("LASTREAD.BBS"));
      continue;
    }
    ASSERT_EQ(code, 0);
    ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
    EXPECT_EQ(area.GetBoardNumber(), c.number);
    // The accepted cases post into the same base one after another, so the record of this case is
    // the last one in the index.
    EXPECT_EQ(base.Index().back().board, c.number);
    area.CloseArea();
  }
  // The directory gets its backslash whether it had one or not.
  HudsonArea area(Real());
  area.SetAreaPath("005" + base.BaseDir() + "\\");
  ASSERT_EQ(area.OpenArea(), 0);
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  area.CloseArea();
  // None of the cases above uses board 5, so a count of 1 can come only from this post and shows
  // that it reached the same base.
  EXPECT_EQ(base.Info().perBoard[5], 1);
}

// Through the area specification of the configuration record (255
// characters: the letter, the board, the directory), directories of every
// length up to what the record holds, with and without a drive letter.
TEST(HudsonWrite, LongDirectoryIsUsedWhole) {
  for (bool drive : {false, true}) {
    for (size_t specLength : {size_t{90}, size_t{126}, size_t{129}, size_t{200}, size_t{255}}) {
      SCOPED_TRACE(std::to_string(specLength) + (drive ? " with a drive letter" : ""));
      HudsonBase base;
      std::string root = base.BaseDir();
      std::string prefix = drive ? "Q:" : root;
      // Q: stands for the fixture's directory, which keeps the specification short at its start
      // while the host path behind it is longer.
      if (drive) platform::SetDefaultDrives(platform::DriveMap::Parse("Q=" + root));
      std::string dir = prefix;
      size_t dirLength = specLength - 4;  // "H", the board
      // The loop below needs room for at least a separator and one character; a base directory
      // that is already too long stops the test here.
      ASSERT_LT(dir.size() + 2, dirLength);
      while (dir.size() < dirLength) {
        // Each pass adds a separator and up to 60 characters, and the last part is shortened to
        // end exactly on dirLength. With a drive letter and a specification of 90, dirLength is
        // 86: "Q:" gives 2, the first pass 61, the second 1 + 22, together 86. Parts of 60 stay
        // within the usual limit for one file name.
        std::string part(std::min<size_t>(60, dirLength - dir.size() - 1), 'd');
        dir += "/" + part;
      }
      // The directories are made on the host, which knows no drive letters, so the two characters
      // "Q:" give way to the directory they stand for.
      std::string host = drive ? root + dir.substr(2) : dir;
      std::filesystem::create_directories(host);
      std::string spec = "H003" + dir;
      ASSERT_EQ(spec.size(), specLength);
      int32_t number = 0;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         msgbase::LocationOfSpec(spec), PrivateMessage(), &number), 0);
      EXPECT_EQ(number, 1);
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(host) / "msghdr.bbs"));
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(host) / "msgtoidx.bbs"));
      // The drive map belongs to the whole process, so it is emptied again before the next length
      // and the tests that follow.
      platform::SetDefaultDrives(platform::DriveMap());
    }
  }
}

// Opening creates missing files but not a missing directory. LastError follows the latest failure:
// the refused WriteMessage replaces the path error with its own code.
TEST(HudsonWrite, MissingDirectoryGivesPathNotFound) {
  HudsonBase base;
  HudsonArea area(Real());
  area.SetAreaPath("001" + base.BaseDir() + "/absent");
  EXPECT_EQ(area.OpenArea(), platform::kPathNotFound);
  EXPECT_EQ(area.LastError(), platform::kPathNotFound);
  EXPECT_EQ(area.WriteMessage(), platform::kFileNotOpen);
  EXPECT_EQ(area.LastError(), platform::kFileNotOpen);
}

TEST(HudsonWrite, CountersPerBoardAndNumbersAcrossBoards) {
  HudsonBase base;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                                                 base.Spec(5), PrivateMessage()), 0);
  int32_t number = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(7), PrivateMessage(), &number), 0);
  EXPECT_EQ(number, 4);
  RawInfo info = base.Info();
  EXPECT_EQ(info.highest, 4);
  EXPECT_EQ(info.active, 4);
  EXPECT_EQ(info.perBoard[5], 3);
  EXPECT_EQ(info.perBoard[7], 1);
  std::vector<RawIndex> index = base.Index();
  ASSERT_EQ(index.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(index[i].number, i + 1);
    EXPECT_EQ(index[i].board, i < 3 ? 5 : 7);
    EXPECT_EQ(base.Headers()[i].number, i + 1);
    // Each of these texts fits one block, so the first block of a message equals its record index.
    EXPECT_EQ(base.Headers()[i].firstBlock, i);
  }
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(5));
  ASSERT_EQ(area.OpenArea(), 0);
  // The count is that of the whole base: the area is open on board 5, which has 3 messages, and
  // still 4 are reported.
  EXPECT_EQ(area.GetMessageCount(), 4);
}

// How the text is packed into blocks: (text added, block lengths, stored).
TEST(HudsonWrite, TextBlocks) {
  struct Case {
    const char* name;
    std::string added;
    std::vector<int> blocks;
    std::string stored;
  };
  std::string s255(255, 'x'), s254(254, 'y');
  // A block takes 255 characters, and a CR is added only to a text that has none at its end, a
  // line feed behind it aside. So 255 characters and the added CR make 256 and spill one character
  // into a second block, while 254 and their own CR fill one block exactly. An empty text gets no
  // CR but still takes one block, of length 0.
  const Case cases[] = {
      {"empty text", "", {0}, ""},
      {"final CR added", "abc", {4}, "abc\r"},
      {"final CR kept", "abc\r", {4}, "abc\r"},
      {"255 characters and the added CR", s255, {255, 1}, s255 + "\r"},
      {"254 characters and CR fill one block", s254 + "\r", {255}, s254 + "\r"},
      {"line feeds kept, a CR before them counts", "a\r\n", {3}, "a\r\n"},
      {"NUL is text", std::string("a\0b", 3), {4}, std::string("a\0b\r", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(c.added);
    ASSERT_EQ(area.WriteMessage(), 0);
    area.CloseArea();
    RawHeader h = base.Headers().at(0);
    ASSERT_EQ(h.blockCount, c.blocks.size());
    std::string txt = base.Bytes("MSGTXT.BBS");
    ASSERT_EQ(txt.size(), 256 * c.blocks.size());
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      // Without the cast a length of 255 could read as -1, since plain char is signed on many
      // platforms.
      EXPECT_EQ(uint8_t(txt[256 * b]), c.blocks[b]) << "block " << b;
    }
    EXPECT_EQ(base.TextOf(h), c.stored);
  }
}

TEST(HudsonWrite, TextBeyondTheBufferIsCutAndStillEndsInCR) {
  // A message has at most 64 blocks of 255 characters, 16320 in all. The last case fills this
  // exactly and so has no room for the closing CR unless a character is given up.
  const uint32_t capacity = 64 * 255;
  struct Case {
    const char* name;
    std::string added;
  };
  std::string lines;
  while (lines.size() < capacity + 500) lines += "a line of the report text\r";
  const Case cases[] = {
      {"one endless line", std::string(capacity + 1000, 'z')},
      {"many lines", lines},
      {"exactly full of characters", std::string(capacity, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    ASSERT_EQ(area.OpenArea(), 0);
    area.StartNewMessage();
    area.AddText(c.added);
    ASSERT_EQ(area.WriteMessage(), 0);
    // The next message starts with an empty buffer.
    ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
    area.CloseArea();
    std::vector<RawHeader> headers = base.Headers();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].blockCount, 64);
    std::string stored = base.TextOf(headers[0]);
    EXPECT_LE(stored.size(), capacity);
    // The margin of 30 allows a cut at a line end. The repeated line takes 26 bytes with its CR,
    // so 627 whole lines make 16302 bytes, and the lower bound is 16290.
    EXPECT_GE(stored.size(), capacity - 30);
    EXPECT_EQ(stored.back(), '\r');
    // The last character is left out of the comparison because a cut text may have its CR where
    // the added text had another character.
    EXPECT_EQ(stored.substr(0, stored.size() - 1), c.added.substr(0, stored.size() - 1));
    // The cut message fills blocks 0 to 63, so the next one starts at 64, and its single block
    // brings the file to 65.
    EXPECT_EQ(headers[1].firstBlock, 64);
    EXPECT_EQ(base.TextOf(headers[1]), "line one\rline two\r");
    EXPECT_EQ(base.Bytes("MSGTXT.BBS").size(), 65u * 256);
  }
}

// TextCapacity bytes of lines are stored whole even with both point lines
// the addresses add at their largest; a text one line longer is cut.
TEST(HudsonWrite, TextOfTextCapacityIsStoredWhole) {
  // The area is never given a path or opened: the capacity can be asked for before there is a
  // base.
  HudsonArea probe(Real());
  const uint32_t capacity = probe.TextCapacity();
  // The 24 bytes held back are for two control lines of 12 bytes at most: the 0x01 byte, four
  // letters, a space, five digits and a CR. That leaves 16296 for the caller's lines.
  EXPECT_EQ(capacity, 64u * 255 - 24);
  std::vector<std::string> lines;
  uint32_t size = 0;
  for (int i = 0; size < capacity; ++i) {
    std::string line = "report line " + std::to_string(i);
    // Shortens the last line so that it ends on the capacity together with its CR: with 10 bytes
    // left it keeps 9 characters, with 1 left it is empty and the CR takes the byte. The
    // subtraction cannot wrap, since the loop runs only while size is below capacity.
    line.resize(std::min<size_t>(line.size(), capacity - size - 1), '.');
    size += line.size() + 1;
    lines.push_back(line);
  }
  ASSERT_EQ(size, capacity);
  for (bool oneMore : {false, true}) {
    SCOPED_TRACE(oneMore ? "one line more" : "exactly the capacity");
    HudsonBase base;
    TestMessage m = PrivateMessage();
    // 65535 has the five digits of the largest 16-bit point, which makes both control lines as
    // long as they can get.
    m.orig = {2, 250, 1, 65535};
    m.dest = {2, 250, 9, 65535};
    m.lines = lines;
    if (oneMore) m.lines.push_back("the line too many");
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(1), m), 0);
    std::string stored = base.TextOf(base.Headers().at(0));
    // The destination's point comes first, then the origin's. The literal is split before FMPT
    // because F is a hex digit and would otherwise become part of the \x01 escape.
    std::string expected = "\x01" "TOPT 65535\r\x01" "FMPT 65535\r";
    for (const std::string& line : lines) expected += line + "\r";
    // The control lines and the full capacity already make 24 + 16296 = 16320 bytes, all that 64
    // blocks hold, so nothing of a further line can follow them.
    if (oneMore) {
      EXPECT_NE(stored.substr(expected.size()), "the line too many\r");
    } else {
      EXPECT_EQ(stored, expected);
    }
  }
}

TEST(HudsonWrite, PointsBecomeControlLinesAtTheStartOfTheText) {
  HudsonBase base;
  TestMessage m = PrivateMessage();
  m.orig = {2, 250, 1, 7};
  m.dest = {2, 250, 9, 12};
  m.lines = {"hello"};
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(1), m), 0);
  EXPECT_EQ(base.TextOf(base.Headers()[0]), "\x01TOPT 12\r\x01" "FMPT 7\rhello\r");
  TestMessage plain = PrivateMessage();
  plain.lines = {"hello"};
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(1), plain), 0);
  // This message keeps the fixture's addresses, and its text must start at once: control lines
  // appear only for a point.
  EXPECT_EQ(base.TextOf(base.Headers()[1]), "hello\r");
}

TEST(HudsonWrite, DateAndTimeAreNormalised) {
  struct Case {
    std::string date, time, storedDate, storedTime;
  };
  // The date keeps eight characters and the time five, so seconds are dropped and a longer year is
  // cut. A one-digit month or hour gets a leading zero, other separators become "-" and ":", and
  // empty input gives zeros rather than an empty field.
  const Case cases[] = {
      {"12-31-95", "23:59:07", "12-31-95", "23:59"},
      {"12-31-1995", "23:59", "12-31-19", "23:59"},
      {"1-31-95", "9:05", "01-31-95", "09:05"},
      {"", "", "00-00-00", "00:00"},
      {"12/31/95", "23.59", "12-31-95", "23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date + " " + c.time);
    // No base is needed: the setters bring the values into their stored form in memory, and the
    // getters return that form before anything is written.
    HudsonArea area(Real());
    area.StartNewMessage();
    area.SetDate(c.date);
    area.SetTime(c.time);
    EXPECT_EQ(area.GetDate(), c.storedDate);
    EXPECT_EQ(area.GetTime(), c.storedTime);
  }
}

TEST(HudsonWrite, ExportListsAndMailTypeBits) {
  struct Case {
    const char* name;
    uint16_t mailType;
    bool pending;
    uint8_t bits;  // beyond local and private
    const char* list;
  };
  // An export list is touched only by echomail or netmail that waits for export. A local message
  // that asks for export gets neither a bit nor an entry, and netmail has its own bit even when it
  // is not waiting.
  const Case cases[] = {
      {"local", 0, false, 0, nullptr},
      {"local, export asked", 0, true, 0, nullptr},
      {"echomail", 1, false, 0, nullptr},
      {"echomail to export", 1, true, 0x20, "ECHOMAIL.BBS"},
      {"netmail", 2, false, 0x04, nullptr},
      {"netmail to export", 2, true, 0x04 | 0x02, "NETMAIL.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    // This plain message takes header record 0, so the entries expected below are 1 and 2 and
    // cannot be mistaken for zeroed bytes.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(3), PrivateMessage()), 0);
    TestMessage m = PrivateMessage();
    m.mailType = c.mailType;
    m.exportPending = c.pending;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(3), m), 0);
    // The second post of the same message shows that an existing list is extended and not written
    // anew.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(3), m), 0);
    EXPECT_EQ(base.Headers()[1].attributes, 0x48 | c.bits);
    // The null check has to come first, since a std::string must not be made from a null pointer.
    EXPECT_EQ(base.Has("ECHOMAIL.BBS"), c.list && std::string(c.list) == "ECHOMAIL.BBS");
    EXPECT_EQ(base.Has("NETMAIL.BBS"), c.list && std::string(c.list) == "NETMAIL.BBS");
    // Header record numbers 1 and 2, appended.
    if (c.list) {
      // Entries are 16-bit record numbers with the low byte first. The length 4 is given because
      // the literal would otherwise end at its first zero byte.
      EXPECT_EQ(base.Bytes(c.list), std::string("\x01\x00\x02\x00", 4));
    }
  }
}

// Records every lock call that reaches the file system.
class LockRecorder : public test::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // The call is noted before it is passed on, so a try that the file system refuses is in the list
  // too.
  platform::DosError Lock(platform::Handle h, uint32_t offset, uint32_t length) override {
    calls.push_back("lock " + std::to_string(offset) + "+" + std::to_string(length));
    return EnvWrapper::Lock(h, offset, length);
  }
  platform::DosError Unlock(platform::Handle h, uint32_t offset, uint32_t length) override {
    calls.push_back("unlock " + std::to_string(offset) + "+" + std::to_string(length));
    return EnvWrapper::Unlock(h, offset, length);
  }
  // In call order, as "lock offset+length". The tests empty it between steps to look at one
  // operation alone.
  std::vector<std::string> calls;
};

TEST(HudsonWrite, WriteMessageLocksBytes406And407AsOneRegion) {
  HudsonBase base;
  LockRecorder env(Real());
  HudsonArea area(env);
  area.SetAreaPath(base.Spec(1));
  // A new base gets its info record under the lock.
  ASSERT_EQ(area.OpenArea(), 0);
  // The info record covers bytes 0 to 405, so the locked region starts right behind it and covers
  // no data. One entry with length 2 also rules out two locks of one byte each.
  EXPECT_EQ(env.calls, (std::vector<std::string>{"lock 406+2", "unlock 406+2"}));
  env.calls.clear();
  // Opening a whole base takes no lock.
  ASSERT_EQ(area.CloseArea(), 0);
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_TRUE(env.calls.empty());
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  EXPECT_EQ(env.calls, (std::vector<std::string>{"lock 406+2", "unlock 406+2"}));
  env.calls.clear();
  area.DeleteMessage();
  EXPECT_EQ(env.calls, (std::vector<std::string>{"lock 406+2", "unlock 406+2"}));
}

TEST(HudsonWrite, StoredMessageIsForcedToDiskInAllFiveFiles) {
  HudsonBase base;
  test::FaultEnv env(Real());
  HudsonArea area(env);
  area.SetAreaPath(base.Spec(1));
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_EQ(env.Calls(test::Operation::kCommit), 1u);  // the new info record
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  // The count goes on from the opening: 1 for the new info record and 5 for the post, one for each
  // file.
  EXPECT_EQ(env.Calls(test::Operation::kCommit), 6u);
  // A message that was not stored is not committed.
  env.FailCall(test::Operation::kWrite, 1, platform::kDiskWriteError);
  ASSERT_NE(PostMessage(area, PrivateMessage()), 0);
  EXPECT_EQ(env.Calls(test::Operation::kCommit), 6u);
}

// Under a lock the caller holds, each message is still committed by its
// own counters: a writer killed between two posts leaves both whole.
TEST(HudsonWrite, CallerHeldLockCommitsEachMessage) {
  HudsonBase base;
  LockRecorder env(Real());
  HudsonArea area(env);
  area.SetAreaPath(base.Spec(4));
  ASSERT_EQ(area.OpenArea(), 0);
  // Creating the base has already locked and unlocked once; those calls must not count below.
  env.calls.clear();
  ASSERT_TRUE(area.LockArea());
  ASSERT_TRUE(area.LockArea());  // held already: no second lock call
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  // The counters are read while the lock is still held: the commit of a message must not wait for
  // UnlockArea.
  EXPECT_EQ(base.Info().highest, 1);
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  EXPECT_EQ(area.GetMsgNumber(), 2);
  // One lock and no unlock for two posts: WriteMessage must neither take the lock again nor
  // release one that its caller holds.
  EXPECT_EQ(env.calls, std::vector<std::string>{"lock 406+2"});
  EXPECT_EQ(base.Info().highest, 2);
  EXPECT_EQ(base.Headers().size(), 2u);
  ASSERT_TRUE(area.UnlockArea());
  EXPECT_EQ(base.Info().highest, 2);
  EXPECT_EQ(base.Info().perBoard[4], 2);

  // Closing while the lock is held writes the counters as well.
  ASSERT_TRUE(area.LockArea());
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  ASSERT_EQ(area.CloseArea(), 0);
  EXPECT_EQ(base.Info().highest, 3);
  EXPECT_EQ(base.Info().active, 3);
}

TEST(HudsonWrite, FactoryAndPosterOrderServeTheLetterH) {
  HudsonBase base;
  // The letter stands in front of the board and directory that Spec gives. It is in lower case
  // here, while the long directory test uses "H": both must choose this format.
  std::string spec = "h" + base.Spec(9);
  ASSERT_EQ(msgbase::FormatOfSpec(spec), msgbase::AreaFormat::kHudson);
  auto area = msgbase::NewMessageArea(Real(), msgbase::FormatOfSpec(spec));
  ASSERT_NE(area, nullptr);
  area->SetAreaPath(msgbase::LocationOfSpec(spec));
  ASSERT_EQ(area->OpenArea(), 0);
  // The mail type is set before StartNewMessage, the addresses, names and subject after it. The
  // calls go through the area the factory returns, not through HudsonArea by name.
  area->SetMailType(0);
  area->StartNewMessage();
  area->SetDestAddress({2, 250, 1, 0});
  area->SetOrigAddress({2, 250, 1, 0});
  area->SetFromName("Sysop");
  area->SetToName("Sysop");
  area->SetSubject("Report");
  area->AddLine("text");
  ASSERT_EQ(area->WriteMessage(), 0);
  EXPECT_EQ(area->GetMsgNumber(), 1);
  EXPECT_EQ(area->CloseArea(), 0);
  EXPECT_EQ(base.Info().perBoard[9], 1);
}

TEST(HudsonWrite, ExplicitCreateAreaEmptiesTheBase) {
  HudsonBase base;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(2), PrivateMessage()), 0);
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(2));
  ASSERT_EQ(area.OpenArea(), 0);
  ASSERT_EQ(area.CreateArea(10, 20), 0);
  EXPECT_EQ(base.Bytes("MSGHDR.BBS"), "");
  EXPECT_EQ(base.Info().highest, 0);
  ASSERT_EQ(area.OpenArea(), 0);
  ASSERT_EQ(PostMessage(area, PrivateMessage()), 0);
  // Creating the area again also sets the highest number back, so numbering restarts at 1 instead
  // of going on with 2.
  EXPECT_EQ(area.GetMsgNumber(), 1);
}

}  // namespace
}  // namespace qv::test::hudson
