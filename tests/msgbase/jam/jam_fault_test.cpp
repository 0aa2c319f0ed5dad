// Failures while posting and changing messages, a full disk, several
// processes posting at once, and damaged or cut bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "tests/support/fault_env.h"
#include "tests/support/processes.h"
#include "tests/msgbase/jam/jam_fixture.h"

namespace qv::test::jam {
namespace {

using msgbase::JamArea;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

// Equal bytes, or where they first differ.
::testing::AssertionResult Same(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size() << ", first difference at " << at;
}

// A base made by CreateArea holding the messages 1..n.
struct PostedBase {
  JamBase base;
  explicit PostedBase(int n) {
    JamArea area(Real());
    area.SetAreaPath(base.Path());
    EXPECT_EQ(area.CreateArea(0, 0), 0);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(i)), 0);
    }
  }
};

// What every reader relies on, checked on the raw files: each index entry
// points at a header that carries the signature, whose subfields lie
// inside it and whose text lies inside .JDT; the counters match. The texts
// in index order.
std::vector<std::string> CheckConsistent(const JamBase& base) {
  std::string jhr = base.Bytes(".JHR");
  std::string jdt = base.Bytes(".JDT");
  EXPECT_EQ(base.Bytes(".JDX").size() % 8, 0u);
  std::vector<std::string> texts;
  for (const RawIndex& r : base.Index()) {
    EXPECT_GE(r.headerOffset, 1024);
    EXPECT_LE(uint64_t(r.headerOffset) + 76, jhr.size());
    if (r.headerOffset < 1024 || uint64_t(r.headerOffset) + 76 > jhr.size()) break;
    RawHeader h = base.HeaderAt(uint32_t(r.headerOffset));
    EXPECT_EQ(h.signature, std::string("JAM\0", 4));
    EXPECT_LE(uint64_t(r.headerOffset) + 76 + h.subfieldLength, jhr.size());
    EXPECT_LE(uint64_t(h.textOffset) + h.textLength, jdt.size());
    texts.push_back(base.TextOf(h));
  }
  EXPECT_EQ(Le32(jhr, 12), texts.size());
  EXPECT_EQ(Le32(jhr, 8), texts.size());
  return texts;
}

TestMessage Long(int n) {
  TestMessage m = Numbered(n);
  for (int i = 0; i < 200; ++i) m.lines.push_back("filler line " + std::to_string(i) + " of a long one");
  return m;
}

std::string LongText(int n) {
  std::string text = StoredText(n);
  for (int i = 0; i < 200; ++i) text += "filler line " + std::to_string(i) + " of a long one\r";
  return text;
}

// Fails the Nth call of op from the start of composing the second message
// (the spilled text of a long one included) for N = 1, 2, ... until the
// post no longer meets the fault. After each failure: a nonzero code, no
// handle left open, the lock released, .JHR and .JDX exactly as before
// and .JDT as before apart from text appended at its end; the next post
// gets the next number. The steps whose failure leaves the message stored
// come after it is stored: releasing the lock (the region goes with the
// handle) and closing and erasing the temporary file of a long text (which
// then may stay).
void RunFailureLoop(Operation op, platform::DosError code, bool longText) {
  bool reachedEnd = false;
  int storedDespiteFault = 0;
  for (uint64_t n = 1; !reachedEnd && n < 400; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    PostedBase posted(1);
    const JamBase& base = posted.base;
    std::string jhr = base.Bytes(".JHR");
    std::string jdx = base.Bytes(".JDX");
    std::string jdt = base.Bytes(".JDT");

    FaultEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    const size_t openHandles = env.OpenHandles();
    uint64_t callsBefore = env.Calls(op);
    env.FailCall(op, n, code);
    uint16_t result = PostMessage(area, longText ? Long(2) : Numbered(2));
    reachedEnd = env.Calls(op) - callsBefore < n;
    bool storedThoughFault = result == 0 && !reachedEnd;
    EXPECT_EQ(env.OpenHandles(), openHandles);
    if (result != 0) {
      EXPECT_TRUE(OtherProcessCanLock(base.Path()));
    }
    area.CloseArea();
    EXPECT_EQ(env.OpenHandles(), 0u);
    if (!storedThoughFault) {
      EXPECT_EQ(base.FileNames().size(), 4u);
    }

    std::vector<std::string> texts = CheckConsistent(base);
    if (result != 0) {
      EXPECT_FALSE(reachedEnd);
      EXPECT_TRUE(Same(base.Bytes(".JHR"), jhr));
      EXPECT_TRUE(Same(base.Bytes(".JDX"), jdx));
      EXPECT_TRUE(Same(base.Bytes(".JDT").substr(0, jdt.size()), jdt));
      EXPECT_EQ(texts.size(), 1u);
    } else {
      if (storedThoughFault) ++storedDespiteFault;
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_TRUE(Same(texts[1], longText ? LongText(2) : StoredText(2)));
    }
    int32_t number = 0;
    env.ClearFaults();
    ASSERT_EQ(PostOnce(env, AreaFormat::kJam, base.Path(), Numbered(3), &number), 0);
    EXPECT_EQ(number, int32_t(texts.size()) + 1);
    EXPECT_EQ(CheckConsistent(base).back(), StoredText(3));
  }
  EXPECT_TRUE(reachedEnd);
  int after = op != Operation::kAny ? 0 : longText ? 3 : 1;
  EXPECT_LE(storedDespiteFault, after);
}

TEST(JamFaults, AnyFileOperationOfWriteMessageFails) {
  RunFailureLoop(Operation::kAny, 29, false);
}

TEST(JamFaults, AnyFileOperationOfALongMessageFails) {
  RunFailureLoop(Operation::kAny, 29, true);
}

TEST(JamFaults, EachWriteFails) {
  RunFailureLoop(Operation::kWrite, platform::kDiskWriteError, true);
}

TEST(JamFaults, EachSeekAndSizeFails) {
  RunFailureLoop(Operation::kSeek, 25, false);
  RunFailureLoop(Operation::kFileSize, 25, false);
}

// The disk fills up after b more bytes, for every b up to what one post
// needs: the base reads as before until the post is stored whole, and
// .JHR and .JDX are byte for byte as before (the base header is rewritten
// in place, which needs no room).
TEST(JamFaults, DiskFullAtEveryByte) {
  bool stored = false;
  for (uint64_t space = 0; !stored && space < 2000; ++space) {
    SCOPED_TRACE("space " + std::to_string(space));
    PostedBase posted(1);
    const JamBase& base = posted.base;
    std::string jhr = base.Bytes(".JHR");
    std::string jdx = base.Bytes(".JDX");
    FaultEnv env(Real());
    env.SetDiskSpace(space);
    uint16_t result = PostOnce(env, AreaFormat::kJam, base.Path(), Numbered(2));
    EXPECT_EQ(env.OpenHandles(), 0u);
    if (result != 0) {
      std::string now = base.Bytes(".JHR");
      EXPECT_TRUE(Same(now, jhr));
      EXPECT_TRUE(Same(base.Bytes(".JDX"), jdx));
      EXPECT_EQ(base.Index().size(), 1u);
      // Room made again: the next post is stored under the next number.
      int32_t number = 0;
      EXPECT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(3), &number), 0);
      EXPECT_EQ(number, 2);
      EXPECT_EQ(CheckConsistent(base).back(), StoredText(3));
    } else {
      std::vector<std::string> texts = CheckConsistent(base);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1], StoredText(2));
      stored = true;
    }
  }
  EXPECT_TRUE(stored);
}

// DeleteMessage and RewriteHeader with the Nth file operation failing:
// the message is deleted whole (header bit, index mark, counters) or not
// at all; the header is rewritten or left as it was.
TEST(JamFaults, DeleteAndRewriteAllOrNothing) {
  bool deleted = false;
  for (uint64_t n = 1; !deleted && n < 100; ++n) {
    SCOPED_TRACE("delete, call " + std::to_string(n));
    PostedBase posted(3);
    const JamBase& base = posted.base;
    std::string jhr = base.Bytes(".JHR");
    std::string jdx = base.Bytes(".JDX");
    FaultEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(2);
    area.ReadHeader();
    env.FailCall(Operation::kAny, n, 29);
    area.DeleteMessage();
    area.CloseArea();
    uint32_t offset = uint32_t(base.Index()[1].headerOffset);
    if (base.Bytes(".JHR") == jhr) {
      EXPECT_TRUE(Same(base.Bytes(".JDX"), jdx));
      EXPECT_NE(area.LastError(), 0);
    } else {
      deleted = true;
      std::string expected = jhr;
      PutLe32(expected, offset + 52, Le32(jhr, offset + 52) | 0x80000000u);
      PutLe32(expected, 8, 4);
      PutLe32(expected, 12, 2);
      EXPECT_TRUE(Same(base.Bytes(".JHR"), expected));
      EXPECT_EQ(base.Index()[1].toNameCrc, 0xFFFFFFFFu);
    }
  }
  EXPECT_TRUE(deleted);

  bool rewritten = false;
  for (uint64_t n = 1; !rewritten && n < 100; ++n) {
    SCOPED_TRACE("rewrite, call " + std::to_string(n));
    PostedBase posted(2);
    const JamBase& base = posted.base;
    std::string jhr = base.Bytes(".JHR");
    FaultEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    area.SeekFirst(1);
    area.ReadHeader();
    area.SetReceived(true);
    env.FailCall(Operation::kAny, n, 29);
    area.RewriteHeader();
    area.CloseArea();
    if (base.Bytes(".JHR") != jhr) {
      rewritten = true;
      EXPECT_TRUE(base.HeaderOf(1).attributes & 0x8);
      std::string expected = jhr;
      PutLe32(expected, 1024 + 52, Le32(jhr, 1024 + 52) | 0x8);
      EXPECT_TRUE(Same(base.Bytes(".JHR"), expected));
    } else {
      EXPECT_NE(area.LastError(), 0);
    }
  }
  EXPECT_TRUE(rewritten);
}

// The four files of `from` written into `to`.
void CopyBase(const JamBase& from, const JamBase& to) {
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    to.Put(extension, from.Bytes(extension));
  }
}

// More messages than the last index records a post looks at.
constexpr int kBeyondTail = 100;

// A post killed at each of its file operations, with no cleanup, as the
// JAM files show it to the next writer: it is stored under the number of
// its index position or not at all, no two index records share a header,
// the counters match, and no text range overlaps another. In a base of a
// few messages and in one of more than the post looks at.
TEST(JamCrash, KilledPostLeavesNoSharedHeaderAndExactCounters) {
  for (int held : {2, kBeyondTail}) {
    SCOPED_TRACE(std::to_string(held) + " messages");
    PostedBase model(held);
    const int killed = held + 1, next = held + 2;
    bool completed = false;
    for (uint64_t cut = 1; !completed && cut < 200; ++cut) {
      for (uint32_t keep : {0u, 3u}) {
        SCOPED_TRACE("cut at operation " + std::to_string(cut) + " keeping " +
                     std::to_string(keep));
        JamBase base;
        CopyBase(model.base, base);
        int exit = ExitCodeInChild([&] {
          FaultEnv env(Real());
          env.DieAt(Operation::kAny, cut, keep);
          return PostOnce(env, AreaFormat::kJam, base.Path(), Long(killed));
        });
        completed = exit != FaultEnv::kDiedExitCode;
        ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(next)), 0);
        // modCounter may stay raised by the killed post: it only tells that
        // the base changed.
        const std::string jhr = base.Bytes(".JHR");
        const std::string jdt = base.Bytes(".JDT");
        std::vector<RawIndex> index = base.Index();
        std::vector<RawHeader> headers;
        std::vector<std::string> texts;
        for (const RawIndex& r : index) {
          headers.push_back(HeaderIn(jhr, uint32_t(r.headerOffset)));
          texts.push_back(jdt.substr(headers.back().textOffset, headers.back().textLength));
        }
        EXPECT_EQ(Le32(jhr, 12), texts.size());
        ASSERT_GE(texts.size(), size_t(killed));
        EXPECT_EQ(texts.back(), StoredText(next));
        if (completed) {
          EXPECT_EQ(texts.size(), size_t(next));
        }
        if (texts.size() == size_t(next)) {
          EXPECT_EQ(texts[size_t(held)], LongText(killed));
        }
        std::set<int32_t> offsets;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint32_t i = 0; i < index.size(); ++i) {
          EXPECT_TRUE(offsets.insert(index[i].headerOffset).second) << i;
          const RawHeader& h = headers[i];
          EXPECT_EQ(h.messageNumber, i + 1);
          for (const auto& [from, to] : ranges) {
            EXPECT_TRUE(h.textOffset >= to || h.textOffset + h.textLength <= from) << i;
          }
          ranges.emplace_back(h.textOffset, h.textOffset + h.textLength);
        }
        if (completed || HasFailure()) break;
      }
      if (HasFailure()) break;
    }
    EXPECT_TRUE(completed);
  }
}

// A .JDT cut short (a restore, another program's crash) leaves headers
// claiming text that is no longer there: the next text goes behind every
// claimed range, so those messages never read the new text as theirs. In
// the larger base the cuts lose the texts of fewer and of more messages
// than the post looks at.
TEST(JamCrash, TextFileCutShortKeepsClaimedRanges) {
  const double cuts[] = {0.0, 0.3, 0.7, 0.99};
  for (int held : {3, kBeyondTail}) {
    PostedBase model(held);
    for (double cut : cuts) {
      SCOPED_TRACE(std::to_string(held) + " messages, cut at " + std::to_string(cut));
      JamBase base;
      CopyBase(model.base, base);
      const std::string jdt = base.Bytes(".JDT");
      uint32_t claimedEnd = 0;
      std::vector<RawHeader> before;
      for (const RawIndex& r : base.Index()) {
        before.push_back(base.HeaderAt(uint32_t(r.headerOffset)));
        claimedEnd = std::max(claimedEnd, before.back().textOffset + before.back().textLength);
      }
      base.Put(".JDT", jdt.substr(0, size_t(double(jdt.size()) * cut)));
      const int next = held + 1;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kJam, base.Path(), Numbered(next)), 0);
      RawHeader added = base.HeaderOf(uint32_t(next));
      EXPECT_GE(added.textOffset, claimedEnd);
      EXPECT_EQ(base.TextOf(added), StoredText(next));
      const std::string now = base.Bytes(".JDT");
      const std::string mark = "message " + std::to_string(next);
      for (uint32_t n = 1; n <= uint32_t(held); ++n) {
        RawHeader h = base.HeaderOf(n);
        std::string text = h.textOffset < now.size() ? now.substr(h.textOffset, h.textLength) : "";
        EXPECT_EQ(text.find(mark), std::string::npos) << n;
      }
    }
  }
}

// Waits a little at each lock retry, as the real pause does, but shorter.
class ShortPauseEnv : public test::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  void Pause(uint32_t) override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
};

// Several processes post into one base at once, each through an area it
// keeps open: every message is stored once, with its own number, and the
// counters are exact.
TEST(JamConcurrency, SeveralProcessesPostAtOnce) {
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  PostedBase posted(0);
  const JamBase& base = posted.base;
  std::vector<int> exits = RunAtOnce(kWriters, [&](int w) {
    ShortPauseEnv env(Real());
    JamArea area(env);
    area.SetAreaPath(base.Path());
    if (area.OpenArea() != 0) return 100;
    int failed = 0;
    for (int i = 0; i < kEach; ++i) {
      TestMessage m = Numbered(w * 1000 + i);
      if (i % 5 == 0) m.lines.push_back(std::string(5000, 'x'));
      if (PostMessage(area, m) != 0) ++failed;
    }
    return area.CloseArea() == 0 ? failed : 101;
  });
  EXPECT_EQ(exits, std::vector<int>(kWriters, 0));
  std::vector<std::string> texts = CheckConsistent(base);
  ASSERT_EQ(texts.size(), size_t(kWriters * kEach));
  std::set<std::string> expected, seen;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) {
      std::string text = StoredText(w * 1000 + i);
      if (i % 5 == 0) text += std::string(5000, 'x') + "\r";
      expected.insert(text);
    }
  }
  seen.insert(texts.begin(), texts.end());
  EXPECT_EQ(seen, expected);
  std::vector<RawIndex> index = base.Index();
  for (uint32_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(base.HeaderAt(uint32_t(index[i].headerOffset)).messageNumber, i + 1);
  }
}

// --- Damaged and cut bases

// Everything a reader does, on a base that may be damaged in any way; the
// walks are bounded so that a loop that does not end fails the test.
std::vector<std::string> ReadEverything(JamArea& area) {
  std::vector<std::string> digests;
  int steps = 0;
  for (area.SeekFirst(0); area.SeekFound() && steps < 1000; area.SeekNext(), ++steps) {
    area.ReadHeader();
    std::string d = std::to_string(area.GetPosition()) + "|" + area.GetFromName() + "|" +
                    area.GetToName() + "|" + area.GetSubject() + "|" + area.GetDate() +
                    "|" + area.GetTime() + "|" +
                    msgbase::AddressToText(area.GetOrigAddress()) + "|" +
                    msgbase::AddressToText(area.GetDestAddress()) + "|" +
                    std::to_string(area.IsDeleted()) + "|";
    int lines = 0;
    while (!area.EndOfText()) {
      d += area.GetLine(79) + "\n";
      EXPECT_LT(++lines, 100000);
      if (lines >= 100000) break;
    }
    digests.push_back(d);
  }
  EXPECT_LT(steps, 1000);
  steps = 0;
  for (area.FindFirstForUser("Sysop", "All"); area.FoundForUser() && steps < 1000;
       area.FindNextForUser(), ++steps) {
    for (int c = 0; !area.EndOfText() && c < 10000000; ++c) area.GetChar();
  }
  for (area.SeekFirst(area.GetHighestNumber()); area.SeekFound() && steps < 2000;
       area.SeekPrior(), ++steps) {
  }
  area.SetTextPosition(-5);
  (void)area.GetChar();
  area.SetTextPosition(1 << 30);
  (void)area.GetChar();
  (void)area.GetLastRead(1);
  return digests;
}

std::vector<std::string> ReadBase(const JamBase& base, uint16_t* openCode = nullptr) {
  JamArea area(Real());
  area.SetAreaPath(base.Path());
  uint16_t code = area.OpenArea();
  if (openCode) *openCode = code;
  std::vector<std::string> digests = ReadEverything(area);
  area.CloseArea();
  return digests;
}

class JamDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    intact_ = ReadBase(base_);
    ASSERT_EQ(intact_.size(), 6u);
    jhr_ = base_.Bytes(".JHR");
    jdt_ = base_.Bytes(".JDT");
    jdx_ = base_.Bytes(".JDX");
  }

  JamBase base_{"other"};
  std::vector<std::string> intact_;
  std::string jhr_, jdt_, jdx_;
};

// Every prefix of .JHR: too short for the base header, the base does not
// open (100); otherwise every message whose header lies wholly inside
// reads as in the whole base.
TEST_F(JamDamage, EveryPrefixOfTheHeaderFile) {
  std::vector<RawIndex> index = base_.Index();
  for (size_t size = 0; size <= jhr_.size(); ++size) {
    SCOPED_TRACE(size);
    base_.Put(".JHR", jhr_.substr(0, size));
    uint16_t code = 0;
    std::vector<std::string> digests = ReadBase(base_, &code);
    if (size < 1024) {
      EXPECT_EQ(code, 100);
      continue;
    }
    ASSERT_EQ(code, 0);
    ASSERT_EQ(digests.size(), intact_.size());
    for (size_t i = 0; i < digests.size(); ++i) {
      uint32_t number = uint32_t(std::stoul(intact_[i]));
      uint32_t offset = uint32_t(index[number - 100].headerOffset);
      uint32_t end = offset + 76 + Le32(jhr_, offset + 8);
      if (end <= size) {
        EXPECT_EQ(digests[i], intact_[i]);
      }
    }
  }
}

// Every prefix of .JDX and of .JDT.
TEST_F(JamDamage, EveryPrefixOfIndexAndText) {
  for (size_t size = 0; size <= jdx_.size(); ++size) {
    SCOPED_TRACE(size);
    base_.Put(".JDX", jdx_.substr(0, size));
    std::vector<std::string> digests = ReadBase(base_);
    for (const std::string& d : digests) {
      EXPECT_NE(std::find(intact_.begin(), intact_.end(), d), intact_.end());
      EXPECT_LT(std::stoul(d), 100 + size / 8);
    }
  }
  base_.Put(".JDX", jdx_);
  for (size_t size = 0; size <= jdt_.size(); size += 3) {
    SCOPED_TRACE(size);
    base_.Put(".JDT", jdt_.substr(0, size));
    std::vector<std::string> digests = ReadBase(base_);
    ASSERT_EQ(digests.size(), intact_.size());
    if (size == jdt_.size()) {
      EXPECT_EQ(digests, intact_);
    }
  }
}

// Damaged lengths, offsets and numbers at every structural place: reading
// stays inside what was read and ends; a damaged subfield ends the walk
// of its header, the subfields before it still count.
TEST_F(JamDamage, DamagedFieldsAtEveryStructuralOffset) {
  const uint32_t values[] = {0, 1, 7, 8, 75, 76, 3999, 4000, 4077, 0x7FFFFFFF,
                             0x80000000, 0xFFFFFFF8, 0xFFFFFFFF};
  std::vector<RawIndex> index = base_.Index();
  for (const RawIndex& r : index) {
    uint32_t offset = uint32_t(r.headerOffset);
    std::vector<size_t> places = {offset + 8, offset + 60, offset + 64};
    size_t at = offset + 76, end = at + Le32(jhr_, offset + 8);
    while (at + 8 <= end) {
      places.push_back(at + 4);
      at += 8 + Le32(jhr_, at + 4);
    }
    for (size_t place : places) {
      for (uint32_t value : values) {
        SCOPED_TRACE("offset " + std::to_string(place) + " value " + std::to_string(value));
        std::string damaged = jhr_;
        PutLe32(damaged, place, value);
        base_.Put(".JHR", damaged);
        ReadBase(base_);
      }
    }
  }
  base_.Put(".JHR", jhr_);
  for (uint32_t value : values) {
    for (size_t place = 4; place < jdx_.size(); place += 8) {
      std::string damaged = jdx_;
      PutLe32(damaged, place, value);
      base_.Put(".JDX", damaged);
      ReadBase(base_);
    }
  }
  base_.Put(".JDX", jdx_);
  for (uint32_t value : values) {
    std::string damaged = jhr_;
    PutLe32(damaged, 20, value);  // baseNumber
    base_.Put(".JHR", damaged);
    std::vector<std::string> digests = ReadBase(base_);
    EXPECT_LE(digests.size(), 6u);
  }

  // The third subfield of message 100 claims more than there is: MSGID and
  // REPLY stay, the rest of that header is gone.
  std::string damaged = jhr_;
  uint32_t offset = uint32_t(index[0].headerOffset);
  size_t third = offset + 76;
  for (int i = 0; i < 2; ++i) third += 8 + Le32(jhr_, third + 4);
  PutLe32(damaged, third + 4, 0xFFFFFFF0u);
  base_.Put(".JHR", damaged);
  JamArea area(Real());
  area.SetAreaPath(base_.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  area.SeekFirst(100);
  area.ReadHeader();
  EXPECT_EQ(area.GetFromName(), "");
  EXPECT_EQ(area.GetLine(79), "\x01MSGID: 2:250/7 5a5b5c5d");
  EXPECT_EQ(area.GetLine(79), "\x01REPLY: 2:250/1 01020304");
  EXPECT_EQ(area.GetLine(79), "Hello Sysop,");
  // Deleting it still works from its fixed part; an index entry that points
  // at no header is refused.
  area.DeleteMessage();
  EXPECT_EQ(area.LastError(), 0);
  EXPECT_EQ(base_.HeaderAt(offset).attributes & 0x80000000u, 0x80000000u);
  area.CloseArea();
  std::string badIndex = jdx_;
  PutLe32(badIndex, 8 + 4, 1030);
  base_.Put(".JDX", badIndex);
  std::string before = base_.Bytes(".JHR");
  ASSERT_EQ(area.OpenArea(), 0);
  area.SetPosition(101);
  area.DeleteMessage();
  EXPECT_EQ(area.LastError(), JamArea::kNoHeaderThere);
  EXPECT_TRUE(Same(base_.Bytes(".JHR"), before));
  area.CloseArea();
}

}  // namespace
}  // namespace qv::test::jam
