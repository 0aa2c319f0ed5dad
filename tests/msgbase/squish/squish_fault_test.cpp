// Failures while changing a Squish base, damaged and truncated bases, a
// looping free chain, and a lock held by another process.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "msgbase/squish/squish_area.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/squish/squish_fixture.h"
#include "tests/support/lock_holder.h"

namespace qv::test::squish {
namespace {

using msgbase::SquishArea;
using test::FaultEnv;
using test::Operation;

// The codes a change of a damaged base may end with besides 0: a short
// read, a header this module cannot use, no uid left, a damaged frame.
const std::set<uint16_t> kDamageCodes = {
    platform::kReadPastEnd, SquishArea::kBadBaseHeader, SquishArea::kNoUidLeft,
    SquishArea::kDamagedFrame};

using Setup = std::function<void(const SquishBase&)>;
using Change = std::function<uint16_t(SquishArea&)>;

// Runs the change on a fresh base with the Nth file operation failing, for
// N = 1, 2, ... until the change no longer meets the fault. A failure
// must leave the files byte for byte as they were; a success must leave a consistent
// base, which `stored` checks further. No handle stays open.
void FailEachStep(const Setup& setup, const Change& change,
                  const std::function<void(const RawBase&)>& stored) {
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("failing file operation " + std::to_string(n));
    SquishBase base;
    setup(base);
    const RawBase before = ReadRaw(base);
    ASSERT_EQ(CheckBase(before), "");
    FaultEnv env(Real());
    uint64_t hitAt = 0;
    {
      SquishArea area(env);
      area.SetAreaPath(base.Path());
      ASSERT_EQ(area.OpenArea(), 0);
      hitAt = env.Calls(Operation::kAny) + n;
      env.FailCall(Operation::kAny, n, platform::kDiskWriteError);
      const uint16_t code = change(area);
      const bool hit = env.Calls(Operation::kAny) >= hitAt;
      const RawBase after = ReadRaw(base);
      EXPECT_EQ(CheckBase(after), "");
      if (code != 0) {
        EXPECT_TRUE(hit);
        EXPECT_EQ(after.sqd, before.sqd);
        EXPECT_EQ(after.sqi, before.sqi);
        EXPECT_EQ(Describe(after), Describe(before));
      } else {
        stored(after);
      }
      if (!hit) {
        EXPECT_GT(n, 10u) << "the change met hardly any file operation";
        break;
      }
      ASSERT_LT(n, 1000u);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
}

void TwoMessages(const SquishBase& base) {
  ASSERT_EQ(base.Create(), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(30)), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(40)), 0);
}

// The fixture with a limit of three messages and the first kept: a write
// purges uid 2, whose frame joins the free chain.
void FixtureWithLimit(const SquishBase& base) {
  base.CopyFixture("read");
  base.SetHeaderLong(124, 3);  // maxMessages
  base.SetHeaderLong(12, 1);   // keepFirst
}

TEST(SquishFaults, WriteMessageAppendingFailsWhole) {
  FailEachStep(TwoMessages,
               [](SquishArea& area) { return PostMessage(area, OfLength(50)); },
               [](const RawBase& raw) {
                 ASSERT_EQ(raw.index.size(), 3u);
                 EXPECT_EQ(Texts(raw)[2], std::string(49, 'x') + std::string("\r\0", 2));
               });
}

TEST(SquishFaults, WriteMessageReusingAFrameAndPurgingFailsWhole) {
  FailEachStep(FixtureWithLimit,
               [](SquishArea& area) { return PostMessage(area, OfLength(20)); },
               [](const RawBase& raw) {
                 std::vector<uint32_t> uids;
                 for (const RawIndex& r : raw.index) uids.push_back(r.uid);
                 ASSERT_EQ(uids, (std::vector<uint32_t>{1, 5, 6}));
                 EXPECT_EQ(raw.index[2].frameOffset, 256 + 28 + 256u);  // the free frame
               });
}

TEST(SquishFaults, WriteMessageAppendingAndPurgingFailsWhole) {
  FailEachStep(FixtureWithLimit,
               [](SquishArea& area) { return PostMessage(area, OfLength(400)); },
               [](const RawBase& raw) {
                 ASSERT_EQ(raw.index.size(), 3u);
                 EXPECT_EQ(raw.Chain(raw.firstFree).size(), 2u);
               });
}

// Bases longer than what a post reads of the index: the frame of message
// 10 reused, or message 1 purged, both before the last records.
TEST(SquishFaults, WriteMessageIntoALargeBaseFailsWhole) {
  FailEachStep(
      [](const SquishBase& base) {
        BuildBase(base, 300, 0);
        Delete(base, 10);
      },
      [](SquishArea& area) { return PostMessage(area, OfLength(2)); },
      [](const RawBase& raw) {
        ASSERT_EQ(raw.index.size(), 300u);
        EXPECT_EQ(raw.index.back().uid, 301u);
        // The frame of message 10, between those of 9 and 11.
        EXPECT_GT(raw.index.back().frameOffset, raw.index[8].frameOffset);
        EXPECT_LT(raw.index.back().frameOffset, raw.index[9].frameOffset);
      });
  FailEachStep([](const SquishBase& base) { BuildBase(base, 300, 300); },
               [](SquishArea& area) { return PostMessage(area, OfLength(20)); },
               [](const RawBase& raw) {
                 ASSERT_EQ(raw.index.size(), 300u);
                 EXPECT_EQ(raw.index.front().uid, 2u);
                 EXPECT_EQ(raw.index.back().uid, 301u);
               });
}

TEST(SquishFaults, DeleteFailsWhole) {
  FailEachStep([](const SquishBase& base) { base.CopyFixture("read"); },
               [](SquishArea& area) { return area.DeleteByUid(2); },
               [](const RawBase& raw) {
                 ASSERT_EQ(raw.index.size(), 2u);
                 EXPECT_EQ(raw.Chain(raw.firstFree).size(), 2u);
               });
}

// A disk that fills up at any byte of a post: the post fails with the
// disk write error and leaves both files as they were; once there is room
// the same post is stored.
TEST(SquishFaults, FullDiskAtEveryByteOfAPost) {
  struct Case {
    const char* what;
    squish::Setup setup;
    size_t length;
  };
  const Case cases[] = {
      {"appending", TwoMessages, 300},
      {"behind unused index records", [](const SquishBase& base) { base.CopyFixture("purged"); },
       400},
  };
  for (const Case& c : cases) {
    for (uint64_t room = 0;; room += 7) {
      SCOPED_TRACE(std::string(c.what) + ", room for " + std::to_string(room) + " bytes");
      SquishBase base;
      c.setup(base);
      const std::string sqd = base.Bytes(".sqd"), sqi = base.Bytes(".sqi");
      FaultEnv env(Real());
      SquishArea area(env);
      area.SetAreaPath(base.Path());
      ASSERT_EQ(area.OpenArea(), 0);
      env.SetDiskSpace(room);
      const uint16_t code = PostMessage(area, OfLength(c.length));
      if (code == 0) {
        EXPECT_EQ(CheckBase(ReadRaw(base)), "");
        break;
      }
      EXPECT_EQ(code, platform::kDiskWriteError);
      EXPECT_EQ(base.Bytes(".sqd"), sqd);
      EXPECT_EQ(base.Bytes(".sqi"), sqi);
      env.ClearDiskSpace();
      ASSERT_EQ(area.WriteMessage(), 0);
      const RawBase raw = ReadRaw(base);
      EXPECT_EQ(CheckBase(raw), "");
      EXPECT_EQ(Texts(raw).back(), std::string(c.length - 1, 'x') + std::string("\r\0", 2));
      ASSERT_LT(room, 2000u);
    }
  }
}

// After a failed write the composed message is still there to be written.
TEST(SquishFaults, FailedWriteCanBeRepeated) {
  SquishBase base;
  TwoMessages(base);
  FaultEnv env(Real());
  SquishArea area(env);
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  env.FailCall(Operation::kWrite, 2, platform::kDiskWriteError);
  EXPECT_EQ(PostMessage(area, OfLength(10)), platform::kDiskWriteError);
  EXPECT_EQ(area.LastError(), platform::kDiskWriteError);
  EXPECT_EQ(area.WriteMessage(), 0);
  EXPECT_EQ(area.GetMsgNumber(), 3);
  const RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(Texts(raw)[2], std::string(9, 'x') + std::string("\r\0", 2));
}

// Every read and change of a damaged base ends with a documented result,
// within its buffers; a change that fails leaves the files as they were.
void Exercise(const SquishBase& base) {
  const std::string sqd = base.Bytes(".sqd"), sqi = base.Bytes(".sqi");
  SquishArea area(Real());
  area.SetAreaPath(base.Path());
  const uint16_t open = area.OpenArea();
  EXPECT_TRUE(open == 0 || kDamageCodes.count(open)) << open;
  for (area.SeekFirst(0); area.SeekFound(); area.SeekNext()) {
    area.ReadHeader();
    area.GetFromName();
    area.GetToName();
    area.GetSubject();
    area.GetDate();
    for (int lines = 0; !area.EndOfText() && lines < 40000; ++lines) area.GetLine(79);
    area.RewindText();
    while (area.GetChar() != 0) {
    }
  }
  area.FindFirstForUser("John Doe", "Sysop");
  while (area.FoundForUser()) area.FindNextForUser();
  area.GetLastRead(3);
  const uint16_t write = PostMessage(area, OfLength(30));
  EXPECT_TRUE(write == 0 || kDamageCodes.count(write)) << write;
  if (write != 0) {
    EXPECT_EQ(base.Bytes(".sqd"), sqd);
    EXPECT_EQ(base.Bytes(".sqi"), sqi);
  } else {
    const int32_t uid = area.GetMsgNumber();
    area.SeekFirst(uid);
    area.ReadHeader();
    EXPECT_EQ(area.GetLine(79), std::string(29, 'x'));
  }
  const std::string sqdBefore = base.Bytes(".sqd"), sqiBefore = base.Bytes(".sqi");
  const uint16_t removed = area.DeleteByUid(2);
  EXPECT_TRUE(removed == 0 || kDamageCodes.count(removed)) << removed;
  if (removed != 0) {
    EXPECT_EQ(base.Bytes(".sqd"), sqdBefore);
    EXPECT_EQ(base.Bytes(".sqi"), sqiBefore);
  }
  area.CloseArea();
}

TEST(SquishDamage, EveryPrefixOfTheFiles) {
  const std::string sqd = ReadHostFile(DataPath("read.sqd"));
  const std::string sqi = ReadHostFile(DataPath("read.sqi"));
  for (size_t length = 0; length <= sqd.size(); ++length) {
    SCOPED_TRACE(".SQD of " + std::to_string(length) + " bytes");
    SquishBase base;
    base.Put(".sqd", sqd.substr(0, length));
    base.Put(".sqi", sqi);
    if (length < 256) {
      SquishArea area(Real());
      area.SetAreaPath(base.Path());
      EXPECT_EQ(area.OpenArea(), platform::kReadPastEnd);
    }
    Exercise(base);
  }
  for (size_t length = 0; length <= sqi.size(); ++length) {
    SCOPED_TRACE(".SQI of " + std::to_string(length) + " bytes");
    SquishBase base;
    base.Put(".sqd", sqd);
    base.Put(".sqi", sqi.substr(0, length));
    Exercise(base);
  }
}

// Each byte of the base header's fields, of every frame header and of the
// index, set to a few values in turn.
TEST(SquishDamage, EveryStructuralByte) {
  const std::string sqd = ReadHostFile(DataPath("read.sqd"));
  const std::string sqi = ReadHostFile(DataPath("read.sqi"));
  SquishBase fixture;
  fixture.CopyFixture("read");
  const RawBase raw = ReadRaw(fixture);
  std::vector<size_t> offsets;
  for (size_t at = 0; at < 132; ++at) offsets.push_back(at);
  std::vector<uint32_t> frames;
  for (const RawIndex& r : raw.index) frames.push_back(r.frameOffset);
  frames.push_back(raw.firstFree);
  for (uint32_t frame : frames) {
    for (size_t at = frame; at < frame + 28; ++at) offsets.push_back(at);
  }
  for (const size_t at : offsets) {
    for (const uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
      if (static_cast<uint8_t>(sqd[at]) == value) continue;
      SCOPED_TRACE(".SQD byte " + std::to_string(at) + " := " + std::to_string(value));
      SquishBase base;
      std::string damaged = sqd;
      damaged[at] = static_cast<char>(value);
      base.Put(".sqd", damaged);
      base.Put(".sqi", sqi);
      Exercise(base);
    }
  }
  for (size_t at = 0; at < sqi.size(); ++at) {
    for (const uint8_t value : {0x00, 0x01, 0xFF}) {
      SCOPED_TRACE(".SQI byte " + std::to_string(at) + " := " + std::to_string(value));
      SquishBase base;
      std::string damaged = sqi;
      damaged[at] = static_cast<char>(value);
      base.Put(".sqd", sqd);
      base.Put(".sqi", damaged);
      Exercise(base);
    }
  }
}

// The two free frames point at each other: the chain is not followed round
// and round, and neither frame is taken (its head has a predecessor), so
// nothing is stored twice in one frame.
TEST(SquishDamage, LoopingFreeChain) {
  SquishBase base;
  base.CopyFixture("free_loop");
  const RawBase before = ReadRaw(base);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kSquish, base.Path(), OfLength(10)), 0);
  }
  const RawBase after = ReadRaw(base);
  ASSERT_EQ(after.index.size(), 4u);
  for (size_t i = 1; i < after.index.size(); ++i) {
    EXPECT_GE(after.index[i].frameOffset, before.endOfData);
  }
  for (uint32_t frame : {before.firstFree, before.lastFree}) {
    EXPECT_EQ(after.sqd.substr(frame, 28), before.sqd.substr(frame, 28));
  }
}

TEST(SquishLock, HeldElsewhereTheWriteWaitsThenGivesUp) {
  SquishBase base;
  TwoMessages(base);
  const std::string sqd = base.Bytes(".sqd"), sqi = base.Bytes(".sqi");
  LockHolder holder(base.Path() + ".sqd", 0, 1);
  EXPECT_TRUE(holder.locked());
  FaultEnv env(Real());
  SquishArea area(env);
  area.SetAreaPath(base.Path());
  ASSERT_EQ(area.OpenArea(), 0);
  EXPECT_EQ(PostMessage(area, ShortReport()), 5);
  EXPECT_EQ(env.PauseCount(), msgbase::kRetryCount);
  EXPECT_EQ(env.PausedMilliseconds(), 150u * 100u);
  EXPECT_EQ(base.Bytes(".sqd"), sqd);
  EXPECT_EQ(base.Bytes(".sqi"), sqi);
  EXPECT_FALSE(area.LockArea());
  holder.Exit();
  EXPECT_EQ(area.WriteMessage(), 0);
  EXPECT_EQ(area.GetMsgNumber(), 3);
  EXPECT_TRUE(area.LockArea());
  EXPECT_FALSE(area.LockArea());  // no nesting
  EXPECT_TRUE(area.UnlockArea());
  EXPECT_FALSE(area.UnlockArea());
}

// Closing with the lock still held writes the changes made under it.
TEST(SquishLock, CloseReleasesAndWritesBack) {
  SquishBase base;
  TwoMessages(base);
  {
    SquishArea area(Real());
    area.SetAreaPath(base.Path());
    ASSERT_EQ(area.OpenArea(), 0);
    ASSERT_TRUE(area.LockArea());
    ASSERT_EQ(area.DeleteByUid(1), 0);
  }
  const RawBase raw = ReadRaw(base);
  EXPECT_EQ(CheckBase(raw), "");
  EXPECT_EQ(raw.index.size(), 1u);
  // The lock is free again.
  EXPECT_EQ(LockInOtherProcess(base.Path() + ".sqd", 0, 1), 0);
}

}  // namespace
}  // namespace qv::test::squish
