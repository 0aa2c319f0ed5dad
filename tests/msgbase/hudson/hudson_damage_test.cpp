// Damaged and cut-short bases: a reader never crashes or runs past its
// buffers (the tests run under the address and undefined-behaviour
// sanitizers), OpenArea gives a documented code, and what was stored
// stays stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "msgbase/hudson/hudson_area.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/hudson/hudson_fixture.h"

namespace qv::test::hudson {
namespace {

using msgbase::HudsonArea;

// Forcing every posted message to disk is not what these tests look at,
// and it would make the thousands of posts below slow.
class NoSyncEnv : public test::EnvWrapper {
 public:
  NoSyncEnv() : EnvWrapper(platform::DefaultEnv()) {}
  platform::DosError Commit(platform::Handle) override { return 0; }
};

platform::Env& Real() {
  static NoSyncEnv env;
  return env;
}

// Three messages on boards 1 and 2, one of two blocks, one deleted.
std::vector<RawMessage> SmallBase() {
  std::vector<RawMessage> messages(3);
  for (int i = 0; i < 3; ++i) {
    RawHeader& h = messages[i].header;
    h.number = uint16_t(i + 1);
    h.board = uint8_t(i == 1 ? 2 : 1);
    h.to = i == 2 ? "Alias" : "Sysop";
    h.from = "From";
    h.subject = "Subject";
  }
  messages[0].text = "first line\rsecond line\r";
  messages[1].text = std::string(300, 'w') + "\r";
  messages[2].text = "deleted\r";
  messages[2].deleted = true;
  return messages;
}

// Opens the damaged base; when it opens, reads everything and posts one
// more message, which must come back whole.
void OpenReadAndPost(const HudsonBase& base) {
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(1));
  uint16_t code = area.OpenArea();
  ASSERT_TRUE(code == 0 || code == HudsonArea::kBaseDamaged) << code;
  if (code != 0) return;
  ReadEverything(area);
  TestMessage m = PrivateMessage();
  m.lines = {"posted after the damage"};
  ASSERT_EQ(PostMessage(area, m), 0);
  int32_t number = area.GetMsgNumber();
  area.SetPosition(area.GetPosition());
  area.ReadHeader();
  EXPECT_EQ(area.GetMsgNumber(), number);
  area.RewindText();
  EXPECT_EQ(area.GetLine(79), "posted after the damage");
  area.CloseArea();
}

TEST(HudsonDamage, EveryPrefixOfEveryFile) {
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                           "MSGTXT.BBS"}) {
    HudsonBase base;
    base.Build(SmallBase());
    std::string bytes = base.Bytes(name);
    for (size_t length = 0; length < bytes.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
      base.Build(SmallBase());
      base.Put(name, bytes.substr(0, length));
      OpenReadAndPost(base);
    }
  }
}

// The offsets where a byte says something about the structure: counters,
// numbers, positions, board numbers and length bytes.
std::vector<size_t> StructuralOffsets(const std::string& name, size_t size) {
  std::vector<size_t> offsets;
  auto add = [&](size_t at) {
    if (at < size) offsets.push_back(at);
  };
  if (name == "MSGINFO.BBS") {
    for (size_t at : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 404, 405}) add(at);
  } else if (name == "MSGHDR.BBS") {
    for (size_t record = 0; record < size; record += 187) {
      for (size_t at = 0; at <= 26; ++at) add(record + at);
      for (size_t at : {27, 33, 42, 78, 114}) add(record + at);
    }
  } else if (name == "MSGTXT.BBS") {
    for (size_t block = 0; block < size; block += 256) {
      add(block);
      add(block + 1);
      add(block + 255);
    }
  } else {
    for (size_t at = 0; at < size; ++at) add(at);
  }
  return offsets;
}

TEST(HudsonDamage, DamagedByteAtEveryStructuralOffset) {
  for (const char* name : {"MSGINFO.BBS", "MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS",
                           "MSGTXT.BBS"}) {
    HudsonBase base;
    base.Build(SmallBase());
    std::string bytes = base.Bytes(name);
    for (size_t at : StructuralOffsets(name, bytes.size())) {
      for (uint8_t value : {0x00, 0x01, 0x80, 0xFF}) {
        SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " = " +
                     std::to_string(value));
        base.Build(SmallBase());
        std::string damaged = bytes;
        damaged[at] = char(value);
        base.Put(name, damaged);
        OpenReadAndPost(base);
      }
    }
  }
}

// (first block, block count) of message 1: its text as a reader gets it.
TEST(HudsonDamage, HeadersPointingOutsideTheText) {
  struct Case {
    const char* name;
    uint16_t firstBlock, blockCount;
    std::string text;
  };
  const Case cases[] = {
      {"no blocks", 0, 0, ""},
      {"past the end of the text file", 1000, 1, ""},
      {"far past the end", 0xFFFF, 0xFFFF, ""},
      {"running past the end", 2, 5, std::string(45, 'w') + "\rdeleted\r"},
      {"65535 blocks from the start", 0, 0xFFFF,
       "first line\rsecond line\r" + std::string(300, 'w') + "\rdeleted\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    base.Build(SmallBase());
    std::string hdr = base.Bytes("MSGHDR.BBS");
    PutLe16(hdr, 8, c.firstBlock);
    PutLe16(hdr, 10, c.blockCount);
    base.Put("MSGHDR.BBS", hdr);
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    ASSERT_EQ(area.OpenArea(), 0);
    // Read another message first, so that its text is in the buffer.
    area.SetPosition(1);
    area.ReadHeader();
    area.RewindText();
    area.SeekFirst(1);
    ASSERT_TRUE(area.SeekFound());
    area.ReadHeader();
    area.RewindText();
    std::string text;
    for (char ch = area.GetChar(); !area.EndOfText(); ch = area.GetChar()) text += ch;
    EXPECT_EQ(text, c.text);
    area.RewindText();
    std::string lines;
    while (!area.EndOfText()) lines += area.GetLine(400) + "\r";
    EXPECT_LE(lines.size(), c.text.size() + 1);
    // Text positions of any value are safe.
    for (int32_t p : {0, 1, 0x7FFFFFFF, -1, 0x00400000, 0x0001FFFF}) {
      area.SetTextPosition(p);
      area.GetChar();
      area.GetLine(10);
    }
  }
}

TEST(HudsonDamage, CountersAtTheirLimits) {
  struct Case {
    const char* name;
    uint16_t highest;
    uint16_t code;
  };
  const Case cases[] = {
      {"next number would be the deleted mark", 0xFFFE, HudsonArea::kBaseFull},
      {"highest already the deleted mark", 0xFFFF, HudsonArea::kBaseFull},
      {"last usable number", 0xFFFD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    base.Build(SmallBase());
    RawInfo info = base.Info();
    info.highest = c.highest;
    info.active = 0xFFFF;
    info.perBoard[1] = 0xFFFF;
    base.Put("MSGINFO.BBS", InfoBytes(info));
    auto before = SnapshotOf(base.BaseDir());
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    ASSERT_EQ(area.OpenArea(), 0);
    EXPECT_EQ(PostMessage(area, PrivateMessage()), c.code);
    area.CloseArea();
    if (c.code != 0) {
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
    } else {
      EXPECT_EQ(base.Info().highest, 0xFFFE);
      EXPECT_EQ(base.Info().active, 0xFFFF);  // stays rather than wraps
      EXPECT_EQ(base.Info().perBoard[1], 0xFFFF);
    }
  }
}

TEST(HudsonDamage, FullTextFileRefusesTheMessage) {
  for (uint32_t blocks : {65280u, 65281u}) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    HudsonBase base;
    base.Build(SmallBase());
    std::filesystem::resize_file(base.HostFile("MSGTXT.BBS"), uint64_t{blocks} * 256);
    auto before = SnapshotOf(base.BaseDir());
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(1));
    ASSERT_EQ(area.OpenArea(), 0);
    uint16_t code = PostMessage(area, PrivateMessage());
    area.CloseArea();
    if (blocks > 65280) {
      EXPECT_EQ(code, HudsonArea::kBaseFull);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(base.Headers().back().firstBlock, 65280);
    }
  }
}

// A text file cut short (by a crash of another program, a restore): the
// new text starts behind the end of every range a header claims, also one
// of an earlier header that claims the furthest range, so that no stored
// message reads the new text as its own. (header index whose range is the
// furthest, blocks kept of the text file.)
TEST(HudsonDamage, TextFileCutShortGetsNewTextBehindEveryClaimedRange) {
  struct Case {
    const char* name;
    size_t furthest;
    size_t keptBlocks;
  };
  const Case cases[] = {
      {"cut inside the second message's range", 2, 2},
      {"text file empty", 2, 0},
      {"the deleted last message's range gone", 2, 3},
      {"first header furthest, cut inside its range", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    std::vector<RawMessage> messages = SmallBase();
    if (c.furthest == 0) {
      // The first message was rewritten by another program with a longer
      // text behind the others: blocks 4 to 6.
      messages[0].text = std::string(600, 'r') + "\r";
    }
    base.Build(messages);
    std::string hdr = base.Bytes("MSGHDR.BBS");
    if (c.furthest == 0) {
      std::string txt = base.Bytes("MSGTXT.BBS");  // blocks: 0-2 (first), 3-4, 5
      std::string first = txt.substr(0, 3 * 256);
      txt = txt.substr(3 * 256) + first;  // second 0-1, third 2, first 3-5
      base.Put("MSGTXT.BBS", txt);
      PutLe16(hdr, 8, 3);
      PutLe16(hdr, 187 + 8, 0);
      PutLe16(hdr, 2 * 187 + 8, 2);
      base.Put("MSGHDR.BBS", hdr);
    }
    std::vector<RawHeader> headers = base.Headers();
    uint32_t claimedEnd = 0;
    for (const RawHeader& h : headers) {
      claimedEnd = std::max<uint32_t>(claimedEnd, h.firstBlock + h.blockCount);
    }
    ASSERT_EQ(headers[c.furthest].firstBlock + headers[c.furthest].blockCount, claimedEnd);
    std::vector<std::string> textsBefore;
    base.Put("MSGTXT.BBS", base.Bytes("MSGTXT.BBS").substr(0, c.keptBlocks * 256));
    for (const RawHeader& h : headers) textsBefore.push_back(base.TextOf(h));

    TestMessage m = PrivateMessage();
    m.lines = {"posted into the cut base"};
    int32_t number = 0;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(1), m, &number), 0);
    std::vector<RawHeader> after = base.Headers();
    ASSERT_EQ(after.size(), headers.size() + 1);
    EXPECT_EQ(after.back().firstBlock, claimedEnd);
    EXPECT_EQ(base.TextOf(after.back()), "posted into the cut base\r");
    for (size_t i = 0; i < headers.size(); ++i) {
      EXPECT_EQ(base.TextOf(after[i]), textsBefore[i]) << i;
    }
  }
}

// Messages 1 to 4 on board 1 (message 3 of two blocks), in all the files,
// but the counters those of messages 1 and 2: posts 3 and 4 killed before
// their commit, by a writer that left them for the next one. Whole posts
// are completed in order under the numbers a reader going by the file
// sizes sees; from the first that is not whole on, what an interrupted
// post leaves is cut, and a number that does not follow on is left as it
// is. (the change made, the records that stay, the next post's number.)
TEST(HudsonDamage, PostsBehindTheCountersAreCompletedWhenWhole) {
  auto edit = [](const HudsonBase& base, const char* name, size_t at, const std::string& bytes) {
    std::string file = base.Bytes(name);
    file.replace(at, bytes.size(), bytes);
    base.Put(name, file);
  };
  auto cutLast = [](const HudsonBase& base, const char* name, size_t bytes) {
    std::string file = base.Bytes(name);
    base.Put(name, file.substr(0, file.size() - bytes));
  };
  auto word = [](uint16_t value) {
    std::string bytes(2, '\0');
    PutLe16(bytes, 0, value);
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void(const HudsonBase&)> change;
    size_t staying;
    int32_t next;
  };
  const Case cases[] = {
      {"both whole", [](const HudsonBase&) {}, 4, 5},
      {"a half header behind them", [](const HudsonBase& b) {
         b.Put("MSGHDR.BBS", b.Bytes("MSGHDR.BBS") + std::string(7, 'h'));
       }, 4, 5},
      {"the counts raised already", [](const HudsonBase& b) {
         RawInfo info = b.Info();
         info.active = 4;
         info.perBoard[1] = 4;
         b.Put("MSGINFO.BBS", InfoBytes(info));
       }, 4, 5},
      {"3 received and 4 deleted by a reader", [&](const HudsonBase& b) {
         edit(b, "MSGHDR.BBS", 2 * 187 + 24, "\x10");
         edit(b, "MSGTOIDX.BBS", 2 * 36, std::string("\x0c* Received *", 13));
         edit(b, "MSGHDR.BBS", 3 * 187 + 24, "\x01");
         edit(b, "MSGIDX.BBS", 3 * 3, word(0xFFFF));
         edit(b, "MSGTOIDX.BBS", 3 * 36, std::string("\x0b* Deleted *", 12));
       }, 4, 5},
      {"4 without its header", [&](const HudsonBase& b) { cutLast(b, "MSGHDR.BBS", 187); }, 3, 4},
      {"4 without its entries", [&](const HudsonBase& b) {
         cutLast(b, "MSGIDX.BBS", 3);
         cutLast(b, "MSGTOIDX.BBS", 36);
       }, 3, 4},
      {"4's index entry with another number", [&](const HudsonBase& b) {
         edit(b, "MSGIDX.BBS", 3 * 3, word(7));
       }, 3, 4},
      {"4's index entry with another board", [&](const HudsonBase& b) {
         edit(b, "MSGIDX.BBS", 3 * 3 + 2, "\x02");
       }, 3, 4},
      {"4 on board 201", [&](const HudsonBase& b) {
         edit(b, "MSGIDX.BBS", 3 * 3 + 2, "\xc9");
         edit(b, "MSGHDR.BBS", 3 * 187 + 26, "\xc9");
       }, 3, 4},
      {"4's text past the end of the text file", [&](const HudsonBase& b) {
         cutLast(b, "MSGTXT.BBS", 256);
       }, 3, 4},
      {"4's text in 3's blocks", [&](const HudsonBase& b) {
         edit(b, "MSGHDR.BBS", 3 * 187 + 8, word(3));
       }, 3, 4},
      {"4 numbered 5", [&](const HudsonBase& b) {
         edit(b, "MSGHDR.BBS", 3 * 187, word(5));
         edit(b, "MSGIDX.BBS", 3 * 3, word(5));
       }, 4, 4},
      {"4 numbered 3 again", [&](const HudsonBase& b) {
         edit(b, "MSGHDR.BBS", 3 * 187, word(3));
         edit(b, "MSGIDX.BBS", 3 * 3, word(3));
       }, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudsonBase base;
    std::vector<RawMessage> messages(4);
    for (int i = 0; i < 4; ++i) {
      RawHeader& h = messages[i].header;
      h.number = uint16_t(i + 1);
      h.board = 1;
      h.to = "Sysop";
      messages[i].text = i == 2 ? std::string(300, 'l') + "\r" : "message\r";
    }
    base.Build(messages);
    RawInfo info = base.Info();
    info.highest = info.active = info.perBoard[1] = 2;
    base.Put("MSGINFO.BBS", InfoBytes(info));
    c.change(base);
    std::vector<SeenMessage> seen = base.SeenBySize();

    TestMessage m = PrivateMessage();
    m.lines = {"posted behind them"};
    int32_t number = 0;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(1), m, &number), 0);
    EXPECT_EQ(number, c.next);
    std::vector<SeenMessage> later = base.SeenBySize();
    ASSERT_EQ(later.size(), c.staying + 1);
    for (size_t r = 0; r < c.staying; ++r) EXPECT_EQ(later[r], seen[r]) << r;
    EXPECT_EQ(later.back().text, "posted behind them\r");
    EXPECT_TRUE(base.Whole());
    uint16_t live = 0;
    for (const SeenMessage& s : later) live += (s.header.attributes & 0x01) == 0;
    EXPECT_EQ(base.Info().highest, number);
    EXPECT_EQ(base.Info().active, live);
    EXPECT_EQ(base.Info().perBoard[1], live);
  }
}

}  // namespace
}  // namespace qv::test::hudson
