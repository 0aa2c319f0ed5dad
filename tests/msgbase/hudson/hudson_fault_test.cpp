// Failures while posting, creating and deleting, and the base lock against
// another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "msgbase/hudson/hudson_area.h"
#include "tests/support/fault_env.h"
#include "tests/msgbase/hudson/hudson_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/processes.h"

namespace qv::test::hudson {
namespace {

using msgbase::HudsonArea;
using test::FaultEnv;
using test::Operation;

platform::Env& Real() { return platform::DefaultEnv(); }

constexpr platform::DosError kIoError = platform::kDiskWriteError;

// What another program gets when it asks for a region of MSGINFO.BBS
// through a handle of its own (in this process: the locks belong to the
// handle, so this sees ours).
platform::DosError TryLock(const HudsonBase& base, uint32_t offset, uint32_t length) {
  platform::Env& env = Real();
  platform::Handle h = platform::kNoHandle;
  platform::DosError e = env.Open(base.HostFile("MSGINFO.BBS"), platform::kOpenReadWrite, &h);
  if (e != 0) return e;
  e = env.Lock(h, offset, length);
  if (e == 0) env.Unlock(h, offset, length);
  env.Close(h);
  return e;
}

bool BaseLockFree(const HudsonBase& base) { return TryLock(base, 406, 2) == 0; }

TestMessage Numbered(int n, uint16_t mailType = 0, bool exportPending = false) {
  TestMessage m = PrivateMessage();
  m.lines = {"message " + std::to_string(n), "second line of " + std::to_string(n)};
  m.mailType = mailType;
  m.exportPending = exportPending;
  return m;
}

// The stored text of Numbered(n).
std::string NumberedText(int n) {
  return "message " + std::to_string(n) + "\rsecond line of " + std::to_string(n) + "\r";
}

// The base after a failure must still take the next message whole.
void ExpectPostsNext(const HudsonBase& base, int board, int expectedNumber) {
  int32_t number = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                     base.Spec(board), Numbered(expectedNumber), &number), 0);
  EXPECT_EQ(number, expectedNumber);
  RawHeader last = base.Headers().back();
  EXPECT_EQ(base.TextOf(last), NumberedText(expectedNumber));
  EXPECT_TRUE(base.Whole());
  EXPECT_EQ(base.Info().highest, expectedNumber);
  EXPECT_EQ(base.Info().active, base.Headers().size());
  EXPECT_EQ(base.Info().perBoard[board], base.Headers().size());
}

struct Variant {
  const char* name;
  uint16_t mailType;
  bool exportPending;
  bool listExists;    // the export list has an entry already
  bool callerLocks;   // LockArea before posting
};

const Variant kVariants[] = {
    {"local message", 0, false, false, false},
    {"echomail to export, no list yet", 1, true, false, false},
    {"netmail to export, list exists", 2, true, true, false},
    {"caller holds the lock", 0, false, false, true},
    {"caller holds the lock, echomail to export", 1, true, true, true},
};

// Fails the Nth file operation of WriteMessage, whatever it is, for N = 1,
// 2, ... until WriteMessage no longer meets the fault. After each failure:
// a nonzero code, no handle left behind, the lock free again (or still the
// caller's), every file byte for byte as before, and the next post stored
// whole under the next number.
TEST(HudsonFaults, IoErrorAtEveryOperationOfWriteMessageLeavesTheBaseAsItWas) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    bool reachedEnd = false;
    for (uint64_t n = 1; !reachedEnd && n < 200; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      HudsonBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(4), Numbered(1)), 0);
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         base.Spec(4), Numbered(2, v.mailType, v.listExists)), 0);
      auto before = SnapshotOf(base.BaseDir());

      FaultEnv env(Real());
      HudsonArea area(env);
      area.SetAreaPath(base.Spec(4));
      ASSERT_EQ(area.OpenArea(), 0);
      if (v.callerLocks) {
        ASSERT_TRUE(area.LockArea());
      }
      size_t handles = env.OpenHandles();
      uint64_t callsBefore = env.Calls(Operation::kAny);
      env.FailCall(Operation::kAny, n, kIoError);
      uint16_t code = PostMessage(area, Numbered(3, v.mailType, v.exportPending));
      env.ClearFaults();
      reachedEnd = env.Calls(Operation::kAny) - callsBefore < n;
      EXPECT_EQ(env.OpenHandles(), handles);
      if (code == 0) {
        // Only a commit failed (which is not reported) or nothing did.
        EXPECT_EQ(area.GetMsgNumber(), 3);
        ASSERT_EQ(area.CloseArea(), 0);
        EXPECT_EQ(base.Info().highest, 3);
        EXPECT_EQ(base.Headers().size(), 3u);
        ExpectPostsNext(base, 4, 4);
        continue;
      }
      EXPECT_FALSE(reachedEnd);
      EXPECT_EQ(area.GetMsgNumber(), 0);
      if (v.callerLocks) {
        EXPECT_FALSE(BaseLockFree(base));
        EXPECT_TRUE(area.UnlockArea());
      }
      EXPECT_TRUE(BaseLockFree(base));
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
      EXPECT_EQ(area.CloseArea(), 0);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
      ExpectPostsNext(base, 4, 3);
    }
    EXPECT_TRUE(reachedEnd);
  }
}

// A post that recovers what an interrupted post left and then fails at
// any operation keeps the recovery: here message 3, posted by another
// writer after this area was opened and killed between the two writes of
// the counters (the counts raised, highestNumber not), its last text
// block lost since. The recovery cuts it and counts afresh; a failure
// after that must not bring back the raised counts.
TEST(HudsonFaults, FailedPostKeepsWhatItsRecoveryDid) {
  bool reachedEnd = false;
  for (uint64_t n = 1; !reachedEnd && n < 200; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    HudsonBase base;
    for (int i : {1, 2}) {
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(4), Numbered(i)), 0);
    }
    FaultEnv env(Real());
    HudsonArea area(env);
    area.SetAreaPath(base.Spec(4));
    ASSERT_EQ(area.OpenArea(), 0);
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(4), Numbered(3)), 0);
    RawInfo raised = base.Info();
    raised.highest = 2;
    base.Put("MSGINFO.BBS", InfoBytes(raised));
    std::string text = base.Bytes("MSGTXT.BBS");
    base.Put("MSGTXT.BBS", text.substr(0, text.size() - 256));
    uint64_t callsBefore = env.Calls(Operation::kAny);
    env.FailCall(Operation::kAny, n, kIoError);
    uint16_t code = PostMessage(area, Numbered(3));
    env.ClearFaults();
    reachedEnd = env.Calls(Operation::kAny) - callsBefore < n;
    EXPECT_EQ(area.CloseArea(), 0);
    ExpectPostsNext(base, 4, code == 0 ? 4 : 3);
  }
  EXPECT_TRUE(reachedEnd);
}

// The disk fills up during the appends: at, just before and just after
// the end of every record, and inside each. Rewriting the info record in
// place needs no new room, so room for the appends is enough.
TEST(HudsonFaults, FullDiskDuringWriteMessageLeavesTheBaseAsItWas) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    // Text block, recipient entry, index entry, export entry, header: the
    // order of the appends.
    std::vector<uint64_t> ends = {256, 256 + 36, 256 + 36 + 3};
    if (v.exportPending) ends.push_back(ends.back() + 2);
    ends.push_back(ends.back() + 187);
    uint64_t appended = ends.back();
    std::set<uint64_t> spaces = {0, 1};
    uint64_t start = 0;
    for (uint64_t end : ends) {
      spaces.insert({(start + end) / 2, end - 1, end, end + 1});
      start = end;
    }
    for (uint64_t space : spaces) {
      if (space >= appended) continue;
      SCOPED_TRACE("bytes free " + std::to_string(space));
      HudsonBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         base.Spec(4), Numbered(1, v.mailType, v.listExists)), 0);
      auto before = SnapshotOf(base.BaseDir());
      FaultEnv env(Real());
      HudsonArea area(env);
      area.SetAreaPath(base.Spec(4));
      ASSERT_EQ(area.OpenArea(), 0);
      if (v.callerLocks) {
        ASSERT_TRUE(area.LockArea());
      }
      env.SetDiskSpace(space);
      EXPECT_EQ(PostMessage(area, Numbered(2, v.mailType, v.exportPending)),
                platform::kDiskWriteError);
      env.ClearDiskSpace();
      EXPECT_EQ(env.OpenHandles(), 5u);
      if (v.callerLocks) {
        EXPECT_TRUE(area.UnlockArea());
      }
      EXPECT_TRUE(BaseLockFree(base));
      EXPECT_EQ(area.CloseArea(), 0);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
      ExpectPostsNext(base, 4, 2);
    }
    {
      SCOPED_TRACE("room for the appends only");
      HudsonBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         base.Spec(4), Numbered(1, v.mailType, v.listExists)), 0);
      FaultEnv env(Real());
      HudsonArea area(env);
      area.SetAreaPath(base.Spec(4));
      ASSERT_EQ(area.OpenArea(), 0);
      if (v.callerLocks) {
        ASSERT_TRUE(area.LockArea());
      }
      env.SetDiskSpace(appended);
      EXPECT_EQ(PostMessage(area, Numbered(2, v.mailType, v.exportPending)), 0);
      if (v.callerLocks) {
        EXPECT_TRUE(area.UnlockArea());
      }
      EXPECT_EQ(area.CloseArea(), 0);
      ExpectPostsNext(base, 4, 3);
    }
    // With room for the new info record and the appends, a new base gets
    // its first message.
    HudsonBase base;
    FaultEnv env(Real());
    env.SetDiskSpace(406 + appended);
    ASSERT_EQ(PostOnce(env, AreaFormat::kHudson,
                       base.Spec(4), Numbered(1, v.mailType, v.exportPending)), 0);
  }
  // Without room for the info record of a new base: the disk-full code,
  // and once room is made the next run posts as into an empty directory.
  for (uint64_t space : {0, 1, 405}) {
    SCOPED_TRACE("new base, bytes free " + std::to_string(space));
    HudsonBase base;
    FaultEnv env(Real());
    env.SetDiskSpace(space);
    EXPECT_EQ(PostOnce(env, AreaFormat::kHudson,
                       base.Spec(4), Numbered(1)), platform::kDiskWriteError);
    EXPECT_EQ(env.OpenHandles(), 0u);
    ExpectPostsNext(base, 4, 1);
  }
}

// Posts the messages (echomail to export) to board 4 in a child that dies
// at its file operation `cut`, a write cut after `keep` bytes; under one
// lock the child holds when callerLocks. The child's exit code.
int PostKilledAt(const HudsonBase& base, uint64_t cut, uint32_t keep,
                 const std::vector<int>& messages, bool callerLocks = false) {
  return ExitCodeInChild([&] {
    FaultEnv env(Real());
    env.DieAt(Operation::kAny, cut, keep);
    HudsonArea area(env);
    area.SetAreaPath(base.Spec(4));
    if (area.OpenArea() != 0) return 1;
    if (callerLocks && !area.LockArea()) return 1;
    for (int n : messages) {
      if (PostMessage(area, Numbered(n, 1, true)) != 0) return 1;
    }
    return area.CloseArea() == 0 ? 0 : 1;
  });
}

// What a reader that went by the file sizes saw is still there, record by
// record, under the same numbers.
void ExpectStillSeen(const std::vector<SeenMessage>& seen,
                     const std::vector<SeenMessage>& later) {
  ASSERT_GE(later.size(), seen.size());
  for (size_t r = 0; r < seen.size(); ++r) {
    EXPECT_EQ(later[r], seen[r]) << "record " << r;
  }
}

// Posts message 9 behind what killed posts left: it gets the number after
// the last one a reader going by the file sizes saw, and that reader then
// sees what it saw and message 9, nothing else. Then the base is whole:
// the counters in step with the headers, numbered in record order, each
// text one of a posted message, no text block claimed twice, the export
// list naming each header once.
void ExpectNextPostAndWholeBase(const HudsonBase& base) {
  std::vector<SeenMessage> seen = base.SeenBySize();
  int32_t number = 0;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                     base.Spec(4), Numbered(9, 1, true), &number), 0);
  std::vector<SeenMessage> later = base.SeenBySize();
  ASSERT_EQ(later.size(), seen.size() + 1);
  ExpectStillSeen(seen, later);
  EXPECT_EQ(number, seen.empty() ? 1 : seen.back().header.number + 1);
  EXPECT_EQ(later.back().text, NumberedText(9));

  std::vector<RawHeader> headers = base.Headers();
  EXPECT_TRUE(base.Whole());
  EXPECT_EQ(base.Info().highest, headers.size());
  EXPECT_EQ(base.Info().active, headers.size());
  EXPECT_EQ(base.Info().perBoard[4], headers.size());
  std::vector<int> owner;
  int posted = 0;  // the texts of messages 1 to 8 appear in their order
  for (size_t r = 0; r < headers.size(); ++r) {
    EXPECT_EQ(headers[r].number, r + 1);
    if (r + 1 < headers.size()) {
      std::string text = base.TextOf(headers[r]);
      do ++posted; while (posted < 9 && text != NumberedText(posted));
      EXPECT_LT(posted, 9) << "record " << r << " holds no text posted before";
    }
    for (uint32_t b = headers[r].firstBlock;
         b < uint32_t{headers[r].firstBlock} + headers[r].blockCount; ++b) {
      if (owner.size() <= b) owner.resize(b + 1, -1);
      EXPECT_EQ(owner[b], -1) << "block " << b << " claimed twice";
      owner[b] = int(r);
    }
  }
  std::string list = base.Bytes("ECHOMAIL.BBS");
  ASSERT_EQ(list.size() % 2, 0u);
  std::set<uint16_t> named;
  for (size_t at = 0; at < list.size(); at += 2) {
    uint16_t record = Le16(list, at);
    EXPECT_LT(record, headers.size());
    EXPECT_TRUE(named.insert(record).second) << "record " << record << " twice";
  }
  EXPECT_EQ(named.size(), headers.size());
}

// What the crash table checks for every format, plus what only this format
// has: a post killed at any file operation (cut after 0 or 7 bytes of a
// write), then a fresh post. A reader that goes by the file sizes (not by
// the counters) finds each message it saw at the kill under the same
// number afterwards: the killed message is there under the number it saw,
// or it saw no whole header of it, and the next post gets the next number.
// Variants: an echomail post that appends to an export list, and two
// posts under a lock the caller holds.
TEST(HudsonKilled, PostKilledAtEveryOperationLeavesTheBaseWhole) {
  struct KillVariant {
    const char* name;
    bool callerLocks;  // two posts under the caller's lock
  };
  for (KillVariant v : {KillVariant{"echomail to export", false},
                        KillVariant{"two posts under the caller's lock", true}}) {
    bool completed = false;
    for (uint64_t cut = 1; !completed && cut < 400; ++cut) {
      for (uint32_t keep : {0u, 7u}) {
        SCOPED_TRACE(std::string(v.name) + ", cut at " + std::to_string(cut) + " keeping " +
                     std::to_string(keep));
        HudsonBase base;
        ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                           base.Spec(4), Numbered(1, 1, true)), 0);
        ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                           base.Spec(4), Numbered(2, 1, true)), 0);
        std::vector<int> posts = v.callerLocks ? std::vector<int>{3, 4} : std::vector<int>{3};
        int exit = PostKilledAt(base, cut, keep, posts, v.callerLocks);
        if (exit != FaultEnv::kDiedExitCode) {
          EXPECT_EQ(exit, 0);
          completed = true;
        }
        ExpectNextPostAndWholeBase(base);
        if (completed || HasFailure()) break;
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(completed);
  }
}

// Two kills in a row: a post killed at any operation, then the next post
// killed at any operation while it completes or cuts what the first left
// (until its own text is stored: from there on it is a post into a whole
// base, as above), then one that is not disturbed. Each different state
// the first kill leaves is tried, and each different state the second
// leaves of it is checked. What a reader going by the file sizes saw
// after either kill stays under the same numbers.
TEST(HudsonKilled, SecondKillWhileRecoveringTheFirstLeavesTheBaseWhole) {
  std::set<FileSnapshot> tried;
  bool firstCompleted = false;
  for (uint64_t first = 1; !firstCompleted && first < 400; ++first) {
    for (uint32_t firstKeep : {0u, 7u}) {
      HudsonBase base;
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         base.Spec(4), Numbered(1, 1, true)), 0);
      ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                         base.Spec(4), Numbered(2, 1, true)), 0);
      firstCompleted = PostKilledAt(base, first, firstKeep, {3}) != FaultEnv::kDiedExitCode;
      FileSnapshot left = SnapshotOf(base.BaseDir());
      if (firstCompleted) break;
      if (!tried.insert(left).second) continue;
      std::vector<SeenMessage> seenFirst = base.SeenBySize();
      std::set<FileSnapshot> triedSecond;
      bool recovered = false;
      for (uint64_t second = 1; !recovered && second < 400; ++second) {
        for (uint32_t secondKeep : {0u, 7u}) {
          SCOPED_TRACE("first cut at " + std::to_string(first) + " keeping " +
                       std::to_string(firstKeep) + ", second at " + std::to_string(second) +
                       " keeping " + std::to_string(secondKeep));
          HudsonBase again;
          for (const auto& [name, bytes] : left) again.Put(name, bytes);
          recovered =
              PostKilledAt(again, second, secondKeep, {4}) != FaultEnv::kDiedExitCode ||
              again.Bytes("MSGTXT.BBS").find("message 4") != std::string::npos;
          if (triedSecond.insert(SnapshotOf(again.BaseDir())).second) {
            std::vector<SeenMessage> seenSecond = again.SeenBySize();
            EXPECT_LE(seenSecond.size(), seenFirst.size() + 1);
            ExpectStillSeen(seenFirst, seenSecond);
            ExpectNextPostAndWholeBase(again);
          }
          if (recovered || HasFailure()) break;
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_TRUE(firstCompleted);
}

// Fails the Nth operation of the first OpenArea, which creates the base.
// Afterwards no handle is open and the directory holds no base at all, a
// whole empty one, or five empty files of a creation that the next
// OpenArea completes; never a damaged one.
TEST(HudsonFaults, FailedCreationLeavesNoHalfBase) {
  bool reachedEnd = false;
  for (uint64_t n = 1; !reachedEnd && n < 100; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    HudsonBase base;
    FaultEnv env(Real());
    HudsonArea area(env);
    area.SetAreaPath(base.Spec(1));
    env.FailCall(Operation::kAny, n, kIoError);
    uint16_t code = area.OpenArea();
    env.ClearFaults();
    reachedEnd = code == 0 && env.Calls(Operation::kAny) < n;
    if (code == 0) {
      area.CloseArea();
    } else {
      EXPECT_EQ(env.OpenHandles(), 0u);
    }
    const auto files = SnapshotOf(base.BaseDir());
    if (base.Whole()) {
      EXPECT_EQ(base.Info().lowest, 1);
      EXPECT_EQ(base.Info().highest, 0);
    } else if (!files.empty()) {
      EXPECT_EQ(files.size(), 5u);
      for (const auto& [name, bytes] : files) EXPECT_EQ(bytes, "") << name;
    }
    ExpectPostsNext(base, 1, 1);
  }
  EXPECT_TRUE(reachedEnd);
}

// A failed DeleteMessage releases the lock it took (a failed release: at
// the close) and leaves the counters in step with the header's deleted
// bit; a second call finishes the job and gives the same base as an
// undisturbed delete.
TEST(HudsonFaults, FailedDeleteKeepsCountersInStepAndReleasesTheLock) {
  auto prepare = [](const HudsonBase& base) {
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson,
                                                    base.Spec(6), Numbered(i)), 0);
  };
  auto deleteSecond = [](platform::Env& env, const HudsonBase& base) {
    HudsonArea area(env);
    area.SetAreaPath(base.Spec(6));
    ASSERT_EQ(area.OpenArea(), 0);
    area.SetPosition(1);
    area.DeleteMessage();
  };
  HudsonBase clean;
  prepare(clean);
  deleteSecond(Real(), clean);
  auto deleted = SnapshotOf(clean.BaseDir());

  for (Operation op : {Operation::kSeek, Operation::kRead, Operation::kWrite,
                       Operation::kLock, Operation::kUnlock}) {
    SCOPED_TRACE("operation kind " + std::to_string(int(op)));
    bool reachedEnd = false;
    for (uint64_t n = 1; !reachedEnd && n < 100; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      HudsonBase base;
      prepare(base);
      FaultEnv env(Real());
      HudsonArea area(env);
      area.SetAreaPath(base.Spec(6));
      ASSERT_EQ(area.OpenArea(), 0);
      area.SetPosition(1);
      uint64_t callsBefore = env.Calls(op);
      env.FailCall(op, n, kIoError);
      area.DeleteMessage();
      env.ClearFaults();
      reachedEnd = env.Calls(op) - callsBefore < n;
      if (op != Operation::kUnlock) {
        EXPECT_TRUE(BaseLockFree(base));
      }
      EXPECT_EQ(env.OpenHandles(), 5u);
      EXPECT_EQ(area.CloseArea(), 0);
      EXPECT_TRUE(BaseLockFree(base));
      bool marked = base.Headers()[1].attributes & 0x01;
      EXPECT_EQ(base.Info().active, marked ? 2 : 3);
      EXPECT_EQ(base.Info().perBoard[6], marked ? 2 : 3);
      deleteSecond(Real(), base);
      EXPECT_EQ(SnapshotOf(base.BaseDir()), deleted);
    }
    EXPECT_TRUE(reachedEnd);
  }
}

// Writers that lock byte 406, or byte 407, or both, all exclude us.
TEST(HudsonLock, WriterWaitsForAnyLockOnByte406Or407) {
  const std::pair<uint32_t, uint32_t> regions[] = {{406, 1}, {407, 1}, {406, 2}, {0, 1000}};
  for (auto [offset, length] : regions) {
    SCOPED_TRACE("held " + std::to_string(offset) + "+" + std::to_string(length));
    HudsonBase base;
    ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(2), Numbered(1)), 0);
    auto before = SnapshotOf(base.BaseDir());
    LockHolder holder(base.HostFile("MSGINFO.BBS"), offset, length);
    ASSERT_TRUE(holder.locked());
    FaultEnv env(Real());  // the 150 pauses cost no time here
    HudsonArea area(env);
    area.SetAreaPath(base.Spec(2));
    ASSERT_EQ(area.OpenArea(), 0);
    EXPECT_EQ(PostMessage(area, Numbered(2)), platform::kAccessDenied);
    EXPECT_EQ(env.PauseCount(), 150u);
    EXPECT_EQ(env.PausedMilliseconds(), 150u * 100);
    EXPECT_EQ(env.OpenHandles(), 5u);
    EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
    area.DeleteMessage();  // waits the same way and changes nothing
    EXPECT_EQ(SnapshotOf(base.BaseDir()), before);
    holder.Exit();
    EXPECT_EQ(PostMessage(area, Numbered(2)), 0);
    EXPECT_EQ(area.GetMsgNumber(), 2);
  }
  // A lock on bytes of the file that writers do not use is no obstacle.
  HudsonBase base;
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(2), Numbered(1)), 0);
  LockHolder holder(base.HostFile("MSGINFO.BBS"), 408, 10);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(2), Numbered(2)), 0);
}

TEST(HudsonLock, OurLockExcludesWritersOfEitherByte) {
  HudsonBase base;
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(2));
  ASSERT_EQ(area.OpenArea(), 0);
  std::string info = base.HostFile("MSGINFO.BBS");
  EXPECT_EQ(LockInOtherProcess(info, 406, 1), 0);
  ASSERT_TRUE(area.LockArea());
  EXPECT_EQ(LockInOtherProcess(info, 406, 1), platform::kLockViolation);
  EXPECT_EQ(LockInOtherProcess(info, 407, 1), platform::kLockViolation);
  EXPECT_EQ(LockInOtherProcess(info, 405, 1), 0);
  EXPECT_EQ(LockInOtherProcess(info, 408, 1), 0);
  ASSERT_TRUE(area.UnlockArea());
  EXPECT_EQ(LockInOtherProcess(info, 406, 2), 0);
}

TEST(HudsonLock, LockReadsTheCountersOfAnotherWriter) {
  HudsonBase base;
  HudsonArea area(Real());
  area.SetAreaPath(base.Spec(2));
  ASSERT_EQ(area.OpenArea(), 0);
  // Another writer posts after our OpenArea; our next number follows its.
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(3), Numbered(1)), 0);
  ASSERT_EQ(PostOnce(Real(), AreaFormat::kHudson, base.Spec(3), Numbered(2)), 0);
  EXPECT_EQ(area.GetHighestNumber(), 0);
  ASSERT_EQ(PostMessage(area, Numbered(3)), 0);
  EXPECT_EQ(area.GetMsgNumber(), 3);
  EXPECT_EQ(area.GetPosition(), 2);
  EXPECT_EQ(base.Headers()[2].firstBlock, 2);
  EXPECT_EQ(base.Info().perBoard[3], 2);
  EXPECT_EQ(base.Info().perBoard[2], 1);
  EXPECT_EQ(base.Info().active, 3);
}

TEST(HudsonLock, ObjectDestroyedWithoutCloseLeavesNoLock) {
  HudsonBase base;
  {
    HudsonArea area(Real());
    area.SetAreaPath(base.Spec(2));
    ASSERT_EQ(area.OpenArea(), 0);
    ASSERT_TRUE(area.LockArea());
    EXPECT_FALSE(BaseLockFree(base));
  }
  EXPECT_TRUE(BaseLockFree(base));
}

}  // namespace
}  // namespace qv::test::hudson
