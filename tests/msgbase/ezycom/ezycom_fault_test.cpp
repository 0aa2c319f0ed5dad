// Failures while posting, damaged bases, a lock held elsewhere and several
// processes posting into one area at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "msgbase/ezycom/ezycom_area.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/ezycom/ezycom_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::ezycom {
namespace {

namespace fs = std::filesystem;
using msgbase::EzycomArea;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

// What a reader of the base relies on, checked on the raw files: whole
// header records, every header's text inside the text file and ending in
// CR and NUL, whole recipient entries. Returns the texts in header order.
std::vector<std::string> CheckConsistent(const EzycomBase& base, int area) {
  std::string headers = base.Bytes(AreaName(area, 'H'));
  std::string text = base.Text(area);
  EXPECT_EQ(headers.size() % 186, 0u);
  EXPECT_EQ(base.Bytes("MsgFast.Bbs").size() % 8, 0u);
  std::vector<std::string> texts;
  for (const RawHeader& h : base.Headers(area)) {
    EXPECT_LE(uint64_t{h.textStart} + h.textLength, text.size());
    if (uint64_t{h.textStart} + h.textLength > text.size()) break;
    std::string t = text.substr(h.textStart, h.textLength);
    EXPECT_GE(t.size(), 2u);
    EXPECT_EQ(t.substr(t.size() - 2), std::string("\r\0", 2));
    texts.push_back(t);
  }
  return texts;
}

TestMessage Numbered(int n) {
  TestMessage m;
  m.lines = {"message " + std::to_string(n), "second line of " + std::to_string(n)};
  return m;
}

std::string StoredText(int n) {
  return "message " + std::to_string(n) + "\rsecond line of " + std::to_string(n) +
         std::string("\r\0", 2);
}

// The calls of op that WriteMessage makes when nothing fails, posting the
// second message into an area of one.
uint64_t CallsOfCleanPost(Operation op) {
  EzycomBase base;
  EXPECT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(1)), 0);
  FaultEnv env(Real());
  EzycomArea area(env);
  area.SetAreaPath(base.Spec(7));
  EXPECT_EQ(area.OpenArea(), 0);
  uint64_t before = env.Calls(op);
  EXPECT_EQ(PostMessage(area, Numbered(2)), 0);
  return env.Calls(op) - before;
}

// Fails the Nth file operation of WriteMessage (whatever it is, or the Nth
// write) for N = 1, 2, ... until a write no longer meets the fault. After
// each failure: a nonzero code unless only a shared file failed, no handle
// left behind, the old message intact, at most unreferenced text added,
// and the next post stored whole with the next number.
void RunFailureLoop(Operation op, platform::DosError code) {
  bool reachedEnd = false;
  for (uint64_t n = 1; !reachedEnd && n < 200; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    EzycomBase base;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(1)), 0);
    std::string fastBefore = base.Bytes("MsgFast.Bbs");

    FaultEnv env(Real());
    EzycomArea area(env);
    area.SetAreaPath(base.Spec(7));
    ASSERT_EQ(area.OpenArea(), 0);
    const size_t openHandles = env.OpenHandles();
    uint64_t callsBefore = env.Calls(op);
    env.FailCall(op, n, code);
    uint16_t result = PostMessage(area, Numbered(2));
    reachedEnd = env.Calls(op) - callsBefore < n;
    // The last operation closes the text file after the header is stored;
    // when that close fails the message is there but the failure is told.
    bool failedLastClose = op == Operation::kAny && n == CallsOfCleanPost(op);
    EXPECT_EQ(env.OpenHandles(), openHandles);
    area.CloseArea();
    EXPECT_EQ(env.OpenHandles(), 0u);

    std::vector<std::string> texts = CheckConsistent(base, 7);
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], StoredText(1));
    if (result != 0 && !failedLastClose) {
      EXPECT_FALSE(reachedEnd);
      EXPECT_EQ(texts.size(), 1u);
      EXPECT_EQ(base.Bytes("MsgFast.Bbs"), fastBefore);
    } else {
      // Stored; only the updates of the shared files may have been lost.
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1], StoredText(2));
    }
    int32_t number = 0;
    env.ClearFaults();
    ASSERT_EQ(PostOnce(env, AreaFormat::kEzycom, base.Spec(7), Numbered(3), &number), 0);
    EXPECT_EQ(number, int32_t(texts.size()) + 1);
    texts = CheckConsistent(base, 7);
    EXPECT_EQ(texts.back(), StoredText(3));
  }
  EXPECT_TRUE(reachedEnd);
}

TEST(EzycomFaults, AnyFileOperationOfWriteMessageFails) {
  RunFailureLoop(Operation::kAny, 29);  // DOS "write fault"
}

TEST(EzycomFaults, EachWriteOfWriteMessageFails) {
  RunFailureLoop(Operation::kWrite, platform::kDiskWriteError);
}

// The disk fills up after b more bytes, for every b up to what one post
// needs: the header file keeps whole records, the recipient index whole
// entries, and once room is made the next post is stored whole.
TEST(EzycomFaults, DiskFullAtEveryByte) {
  bool stored = false;
  for (uint64_t space = 0; !stored && space < 400; ++space) {
    SCOPED_TRACE("space " + std::to_string(space));
    EzycomBase base;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(1)), 0);
    FaultEnv env(Real());
    env.SetDiskSpace(space);
    uint16_t result = PostOnce(env, AreaFormat::kEzycom, base.Spec(7), Numbered(2));
    EXPECT_EQ(env.OpenHandles(), 0u);
    std::vector<std::string> texts = CheckConsistent(base, 7);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], StoredText(1));
    if (result != 0) {
      EXPECT_EQ(texts.size(), 1u);
    } else {
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1], StoredText(2));
      stored = Le16(base.Bytes("MsgCount.Bbs"), 12) == 2 &&
               base.Bytes("MsgFast.Bbs").size() == 16;
    }
    env.ClearDiskSpace();
    int32_t number = 0;
    ASSERT_EQ(PostOnce(env, AreaFormat::kEzycom, base.Spec(7), Numbered(3), &number), 0);
    EXPECT_EQ(number, int32_t(texts.size()) + 1);
    EXPECT_EQ(CheckConsistent(base, 7).back(), StoredText(3));
  }
  EXPECT_TRUE(stored);
}

// A header record left half written by a program that died: the next
// header is written over it, so the records stay aligned.
TEST(EzycomFaults, PartialHeaderRecordIsOverwritten) {
  EzycomBase base;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(1)), 0);
  std::string headers = base.Bytes(AreaName(7, 'H'));
  base.Put(AreaName(7, 'H'), headers + std::string(100, '\x55'));
  int32_t number = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(2), &number), 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(base.Bytes(AreaName(7, 'H')).size(), 2 * 186u);
  std::vector<std::string> texts = CheckConsistent(base, 7);
  EXPECT_EQ(texts, (std::vector<std::string>{StoredText(1), StoredText(2)}));
}

// Reads every message of the area the way a reader walks it, and searches
// it; the base may be damaged in any way.
void ReadEverything(EzycomArea& area) {
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    (void)area.GetFromName();
    (void)area.GetSubject();
    (void)area.GetDate();
    for (int lines = 0; !area.EndOfText() && lines < 20000; ++lines) area.GetLine(79);
  }
  for (area.FindFirstForUser("sysop", "joe"); area.FoundForUser();
       area.FindNextForUser()) {
    while (!area.EndOfText()) area.GetChar();
  }
  area.SeekFirst(area.GetHighestNumber());
  area.SeekPrior();
  area.SetTextPosition(-5);
  (void)area.GetChar();
  area.SetTextPosition(1 << 30);
  (void)area.GetChar();
}

class EzycomDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestMessage a = Numbered(1);
    TestMessage b = Numbered(2);
    b.to = "Joe";
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base_.Spec(7), a), 0);
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base_.Spec(7), b), 0);
    headers_ = base_.Bytes(AreaName(7, 'H'));
    text_ = base_.Text(7);
  }
  int Read() {
    EzycomArea area(Real());
    area.SetAreaPath(base_.Spec(7));
    if (area.OpenArea() != 0) return -1;
    int count = area.GetMessageCount();
    ReadEverything(area);
    area.CloseArea();
    return count;
  }

  EzycomBase base_;
  std::string headers_, text_;
};

TEST_F(EzycomDamage, EveryPrefixOfTheHeaderFile) {
  for (size_t length = 0; length <= headers_.size(); ++length) {
    SCOPED_TRACE(length);
    base_.Put(AreaName(7, 'H'), headers_.substr(0, length));
    EXPECT_EQ(Read(), int(length / 186));
  }
}

TEST_F(EzycomDamage, EveryPrefixOfTheTextFile) {
  for (size_t length = 0; length <= text_.size(); ++length) {
    SCOPED_TRACE(length);
    base_.Put(AreaName(7, 'T'), text_.substr(0, length));
    EXPECT_EQ(Read(), 2);
  }
}

// Every byte of the first header set to values that break its fields:
// offsets and lengths far out, length bytes above their capacity.
TEST_F(EzycomDamage, DamagedByteAtEveryHeaderOffset) {
  for (size_t at = 0; at < 186; ++at) {
    for (uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(value));
      std::string damaged = headers_;
      damaged[at] = char(value);
      base_.Put(AreaName(7, 'H'), damaged);
      EXPECT_EQ(Read(), 2);
    }
  }
}

// A header that points past the text file reads as an empty text (code
// 400), never as the text of the message read before it.
TEST_F(EzycomDamage, TextStartPastTheEndGivesAnEmptyText) {
  std::string damaged = headers_;
  uint32_t past = uint32_t(text_.size() + 1);
  for (int i = 0; i < 4; ++i) damaged[186 + 4 + i] = char(past >> (8 * i));
  base_.Put(AreaName(7, 'H'), damaged);
  EzycomArea area(Real());
  area.SetAreaPath(base_.Spec(7));
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(1);
  area.ReadHeader();
  EXPECT_EQ(area.GetChar(), 'm');
  area.SeekNext();
  area.ReadHeader();
  EXPECT_EQ(area.LastError(), EzycomArea::kTextOutOfRange);
  EXPECT_EQ(area.GetToName(), "Joe");
  EXPECT_EQ(area.GetChar(), 0);
  EXPECT_TRUE(area.EndOfText());
  EXPECT_EQ(area.GetLine(79), "");
}

// A text file cut short (or headers that claim more than it holds): the
// new text starts behind the end of the file and of every range one of
// the last 64 headers claims, so no older message reads it as its own. A
// range that does not fit a signed 32-bit offset claims nothing.
TEST(EzycomClaimedText, NewTextStartsBehindEveryClaimedRange) {
  struct Claim {
    uint32_t start, length;
  };
  // `front`, then `count` texts of 30 bytes one after another from 0.
  auto inOrder = [](std::vector<Claim> front, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) front.push_back({30 * k, 30});
    return front;
  };
  struct Case {
    std::vector<Claim> claims;
    size_t textSize;
    uint32_t newStart;
  } cases[] = {
      {{{0, 30}, {30, 30}}, 60, 60},
      {{{0, 30}, {30, 30}}, 45, 60},
      {{{0, 30}, {30, 30}}, 0, 60},
      {{{0, 30}, {30, 30}}, 70, 70},
      {{{500, 40}, {0, 30}}, 40, 540},
      {{{0, 30}, {40, 0}}, 30, 30},
      {{{0, 30}, {0x7FFFFFF0u, 0x100}}, 30, 30},
      {{{0, 30}, {0xFFFFFFF0u, 0x20}}, 10, 30},
      {{{100, 0xFFFFFFFFu}}, 10, 10},
      // A base of more headers than a post reads, its text file cut short.
      {inOrder({}, 200), 100, 6000},
      // A half post of another program, the 64th header from the end.
      {inOrder({{9000, 30}}, 63), 1890, 9030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.claims.size()) + " claims, text " +
                 std::to_string(c.textSize) + ", start " + std::to_string(c.newStart));
    EzycomBase base;
    // The first post makes the files.
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(0)), 0);
    std::string headers;
    for (const Claim& claim : c.claims) {
      RawHeader h;
      h.textStart = claim.start;
      h.textLength = claim.length;
      h.subject = "old";
      headers += HeaderBytes(h);
    }
    base.Put(AreaName(7, 'H'), headers);
    base.Put(AreaName(7, 'T'), std::string(c.textSize, 'o'));
    int32_t number = 0;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(3), &number), 0);
    ASSERT_EQ(number, int32_t(c.claims.size() + 1));
    const RawHeader stored = base.Headers(7).back();
    EXPECT_EQ(stored.textStart, c.newStart);
    EXPECT_EQ(base.Text(7).substr(c.newStart), StoredText(3));
    EXPECT_EQ(base.Text(7).size(), c.newStart + StoredText(3).size());
    EzycomArea area(Real());
    area.SetAreaPath(base.Spec(7));
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(number);
    area.ReadHeader();
    EXPECT_EQ(area.GetLine(79), "message 3");
  }
}

TEST_F(EzycomDamage, MissingTextFileMakesOpenFail) {
  fs::remove(base_.HostFile(AreaName(7, 'T')));
  EzycomArea area(Real());
  area.SetAreaPath(base_.Spec(7));
  EXPECT_EQ(area.OpenArea(), platform::kFileNotFound);
  EXPECT_EQ(area.GetMessageCount(), 0);
  area.StartNewMessage();
  area.AddLine("x");
  EXPECT_NE(area.WriteMessage(), 0);
  EXPECT_EQ(base_.Bytes(AreaName(7, 'H')), headers_);
}

// Another writer holds the text file: WriteMessage waits the 150 tries
// and gives up without storing anything.
TEST(EzycomLock, TextFileLockedElsewhereStoresNothing) {
  EzycomBase base;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(1)), 0);
  auto before = SnapshotOf(base.dir().path());
  LockHolder holder(base.HostFile(AreaName(7, 'T')), 0, 1);
  ASSERT_TRUE(holder.locked());
  FaultEnv env(Real());
  EXPECT_EQ(PostOnce(env, AreaFormat::kEzycom, base.Spec(7), Numbered(2)),
            platform::kLockViolation);
  EXPECT_EQ(env.PauseCount(), msgbase::kRetryCount);
  EXPECT_EQ(env.OpenHandles(), 0u);
  EXPECT_EQ(SnapshotOf(base.dir().path()), before);
}

// Several processes post into one area at the same time: every message is
// stored once, whole, with its own text; the numbers run 1..N and the
// counter and the recipient index agree.
TEST(EzycomConcurrency, SeveralProcessesPostIntoOneArea) {
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  EzycomBase base;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(0)), 0);
  std::vector<int> failures = RunAtOnce(kWriters, [&](int child) {
    const int w = child + 1;
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      failed +=
          PostOnce(Real(), AreaFormat::kEzycom, base.Spec(7), Numbered(w * 1000 + i)) != 0;
    }
    return failed;
  });
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));

  std::vector<std::string> texts = CheckConsistent(base, 7);
  ASSERT_EQ(texts.size(), size_t(kWriters * kEach + 1));
  std::set<std::string> expected = {StoredText(0)};
  for (int w = 1; w <= kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) expected.insert(StoredText(w * 1000 + i));
  }
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected);
  // The texts lie one after another in header order, nothing in between.
  uint32_t next = 0;
  for (const RawHeader& h : base.Headers(7)) {
    EXPECT_EQ(h.textStart, next);
    next = h.textStart + h.textLength;
  }
  EXPECT_EQ(next, base.Text(7).size());

  EXPECT_EQ(Le16(base.Bytes("MsgCount.Bbs"), 12), kWriters * kEach + 1);
  std::string fast = base.Bytes("MsgFast.Bbs");
  ASSERT_EQ(fast.size(), 8u * (kWriters * kEach + 1));
  std::set<uint16_t> numbers;
  for (size_t at = 0; at < fast.size(); at += 8) numbers.insert(Le16(fast, at + 6));
  EXPECT_EQ(numbers.size(), size_t(kWriters * kEach + 1));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kWriters * kEach + 1);
}

// Posters into different areas of one base share its recipient index:
// every message of every area gets its own entry there.
TEST(EzycomConcurrency, ProcessesPostingIntoDifferentAreasShareTheRecipientIndex) {
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  EzycomBase base;
  std::vector<int> failures = RunAtOnce(kWriters, [&](int child) {
    const int w = child + 1;
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      failed +=
          PostOnce(Real(), AreaFormat::kEzycom, base.Spec(w), Numbered(w * 1000 + i)) != 0;
    }
    return failed;
  });
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  std::string fast = base.Bytes("MsgFast.Bbs");
  ASSERT_EQ(fast.size(), 8u * kWriters * kEach);
  std::set<std::pair<uint16_t, uint16_t>> entries;  // area, number
  for (size_t at = 0; at < fast.size(); at += 8)
    entries.insert({Le16(fast, at + 4), Le16(fast, at + 6)});
  EXPECT_EQ(entries.size(), size_t(kWriters * kEach));
  for (int w = 1; w <= kWriters; ++w) {
    EXPECT_EQ(CheckConsistent(base, w).size(), size_t(kEach));
  }
}

}  // namespace
}  // namespace qv::test::ezycom
