// The fault-injecting Env over the real one.
#include "tests/support/fault_env.h"
#include "tests/support/processes.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

using test::FaultEnv;
using test::Operation;

using qv::test::TempDir;

// Names passed to `env_` are relative and reach the files that `dir_` writes. Each test gets a new
// `env_`, so counters and armed faults start afresh.
class FaultEnvTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FaultEnv env_{DefaultEnv()};
};

// The second open fails and the third works again, because the fault is used up once it fires. A
// failed call still counts: three opens and two closes give five for `kAny`. A failed open must
// also leave `kNoHandle` and no open handle behind.
TEST_F(FaultEnvTest, FailsTheNthCallOnce) {
  dir_.Write("f.txt", "abc");
  env_.FailCall(Operation::kOpen, 2, kAccessDenied);
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Open("f.txt", kOpenRead, &h), kOk);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(env_.Open("f.txt", kOpenRead, &h), kAccessDenied);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(env_.OpenHandles(), 0u);
  ASSERT_EQ(env_.Open("f.txt", kOpenRead, &h), kOk);
  EXPECT_EQ(env_.OpenHandles(), 1u);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(env_.Calls(Operation::kOpen), 3u);
  EXPECT_EQ(env_.Calls(Operation::kClose), 2u);
  EXPECT_EQ(env_.Calls(Operation::kAny), 5u);
}

// Each failed call is told with its operation and its file: the path it
// names, or for a handle the path it was opened by.
TEST_F(FaultEnvTest, TellsWhichCallFailedOnWhichFile) {
  dir_.Write("f.txt", "abc");
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Open("F.TXT", kOpenRead, &h), kOk);
  env_.FailCall(Operation::kRead, 1, kReadPastEnd);
  env_.FailCall(Operation::kDelete, 1, kAccessDenied);
  char buf[2];
  uint32_t got = 0;
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kReadPastEnd);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(env_.Delete("g.txt"), kAccessDenied);
  const std::vector<FaultEnv::FailedCall> expected = {{Operation::kRead, "F.TXT"},
                                                      {Operation::kDelete, "g.txt"}};
  EXPECT_EQ(env_.FailedCalls(), expected);
}

TEST_F(FaultEnvTest, FailsFromThenOnAndCountsFromArming) {
  dir_.Write("f.txt", "abcdef");
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Open("f.txt", kOpenRead, &h), kOk);
  char buf[2];
  uint32_t got = 0;
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kOk);
  // Counting starts here, so the read above is not included: the next read passes and the one
  // after it fails. The last argument keeps the fault in force until `ClearFaults`.
  env_.FailCall(Operation::kRead, 2, kReadPastEnd, true);
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kOk);
  EXPECT_EQ(std::string(buf, got), "cd");
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kReadPastEnd);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kReadPastEnd);
  env_.ClearFaults();
  EXPECT_EQ(env_.Read(h, buf, 2, &got), kOk);  // the failed calls read nothing
  EXPECT_EQ(std::string(buf, got), "ef");
  EXPECT_EQ(env_.Close(h), kOk);
}

TEST_F(FaultEnvTest, FailedCallsDoNotReachTheFiles) {
  dir_.Write("keep.txt", "k");
  // Three faults are armed together. Each operation keeps its own count, so the first call of each
  // kind fails whatever the order between kinds.
  env_.FailCall(Operation::kDelete, 1, kAccessDenied);
  env_.FailCall(Operation::kCreate, 1, kPathNotFound);
  env_.FailCall(Operation::kRename, 1, kAccessDenied);
  EXPECT_EQ(env_.Delete("keep.txt"), kAccessDenied);
  Handle h = kNoHandle;
  EXPECT_EQ(env_.Create("new.txt", &h), kPathNotFound);
  EXPECT_EQ(env_.Rename("keep.txt", "moved.txt"), kAccessDenied);
  EXPECT_TRUE(dir_.Exists("keep.txt"));
  EXPECT_FALSE(dir_.Exists("new.txt"));
  EXPECT_FALSE(dir_.Exists("moved.txt"));
}

TEST_F(FaultEnvTest, AnyCountsEveryOperationAndAFailedCloseStillCloses) {
  // Create is call 1, the write call 2 and the close call 3, so the fault lands on the close.
  env_.FailCall(Operation::kAny, 3, kDiskWriteError);
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Create("f.txt", &h), kOk);
  uint32_t written = 0;
  EXPECT_EQ(env_.Write(h, "ab", 2, &written), kOk);
  EXPECT_EQ(env_.Close(h), kDiskWriteError);
  EXPECT_EQ(env_.OpenHandles(), 0u);
  // Asks the real Env directly: the handle must be gone there too, otherwise a failed close would
  // leak it.
  EXPECT_EQ(DefaultEnv().Close(h), kInvalidHandle);
  EXPECT_EQ(dir_.Read("f.txt"), "ab");
}

TEST_F(FaultEnvTest, FullDiskStoresWhatFits) {
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Create("f.txt", &h), kOk);
  // Six bytes of room take `hello ` from the eleven offered. The next write finds none left and
  // stores 0. Once the limit is lifted, `!` lands at position 6, right after the stored part.
  env_.SetDiskSpace(6);
  uint32_t written = 0;
  EXPECT_EQ(env_.Write(h, "hello world", 11, &written), kDiskWriteError);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(env_.Write(h, "x", 1, &written), kDiskWriteError);
  EXPECT_EQ(written, 0u);
  env_.ClearDiskSpace();
  EXPECT_EQ(env_.Write(h, "!", 1, &written), kOk);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(dir_.Read("f.txt"), "hello !");
}

// Only the bytes that make a file longer take room, as on a real disk:
// bytes written over stored ones need none, a write across the end takes
// what lies beyond it, and a gap left by a seek past the end takes room
// too. Finding the position and size is not counted as a call.
TEST_F(FaultEnvTest, FullDiskCountsOnlyTheBytesThatMakeAFileLonger) {
  dir_.Write("f.txt", "0123456789");
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Open("f.txt", kOpenReadWrite, &h), kOk);
  // The room of 3 is used up like this: the first write stays inside the ten stored bytes and
  // takes 0, the write at 8 ends at 12 and takes 2, and the last byte of room goes to `1`, making
  // 13 bytes.
  env_.SetDiskSpace(3);
  uint32_t written = 0;
  EXPECT_EQ(env_.Write(h, "abcdefghij", 10, &written), kOk);
  EXPECT_EQ(written, 10u);
  ASSERT_EQ(env_.Seek(h, 8, SeekFrom::kStart, nullptr), kOk);
  EXPECT_EQ(env_.Write(h, "WXYZ", 4, &written), kOk);  // two of them new
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(env_.Write(h, "123", 3, &written), kDiskWriteError);
  EXPECT_EQ(written, 1u);
  ASSERT_EQ(env_.Seek(h, 0, SeekFrom::kStart, nullptr), kOk);
  EXPECT_EQ(env_.Write(h, "A", 1, &written), kOk);  // the disk is full now
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(env_.Calls(Operation::kSeek), 2u);
  EXPECT_EQ(env_.Calls(Operation::kFileSize), 0u);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(dir_.Read("f.txt"), "AbcdefghWXYZ1");

  ASSERT_EQ(env_.Create("g.txt", &h), kOk);
  // The gap of two zero bytes takes 2 of the 5, which leaves 3 for `abc`; `d` no longer fits.
  // `written` counts the caller's bytes only, not the gap.
  env_.SetDiskSpace(5);
  ASSERT_EQ(env_.Seek(h, 2, SeekFrom::kStart, nullptr), kOk);
  EXPECT_EQ(env_.Write(h, "abcd", 4, &written), kDiskWriteError);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(env_.Close(h), kOk);
  EXPECT_EQ(dir_.Read("g.txt"), std::string("\0\0abc", 5));
}

TEST_F(FaultEnvTest, ClockAndPausesAreReplaced) {
  LocalTime t;
  t.year = 1996;
  t.month = 3;
  t.day = 5;
  t.hour = 23;
  t.minute = 59;
  t.second = 58;
  t.dayOfWeek = 2;
  env_.SetTime(t);
  LocalTime now = env_.Now();
  EXPECT_EQ(now.year, 1996);
  EXPECT_EQ(now.month, 3);
  EXPECT_EQ(now.day, 5);
  EXPECT_EQ(now.hour, 23);
  EXPECT_EQ(now.minute, 59);
  EXPECT_EQ(now.second, 58);
  EXPECT_EQ(now.dayOfWeek, 2);
  // 150 pauses of 100 ms would take 15 seconds if they slept.
  for (int i = 0; i < 150; ++i) env_.Pause(100);
  // Pauses are added up instead of slept: 150 times 100 gives 15000.
  EXPECT_EQ(env_.PauseCount(), 150u);
  EXPECT_EQ(env_.PausedMilliseconds(), 15000u);
}

TEST_F(FaultEnvTest, SearchesAndLocksCanFail) {
  dir_.Write("a.msg", "");
  dir_.Write("b.msg", "");
  env_.FailCall(Operation::kFindNext, 1, kAccessDenied);
  FindState state;
  ASSERT_EQ(env_.FindFirst("*.MSG", 0, &state), kOk);
  EXPECT_EQ(env_.FindNext(&state), kAccessDenied);
  // The failed call did not advance the search, so `b.msg` is still the next entry and is not
  // lost.
  EXPECT_EQ(env_.FindNext(&state), kOk);
  EXPECT_EQ(state.entry.name, "b.msg");
  Handle h = kNoHandle;
  ASSERT_EQ(env_.Open("a.msg", kOpenReadWrite, &h), kOk);
  env_.FailCall(Operation::kLock, 1, kLockViolation);
  EXPECT_EQ(env_.Lock(h, 0, 1), kLockViolation);
  EXPECT_EQ(env_.Lock(h, 0, 1), kOk);
  EXPECT_EQ(env_.Unlock(h, 0, 1), kOk);
  EXPECT_EQ(env_.Close(h), kOk);
}

// A death ends the process at that call: the writes before it are on disk,
// the dying write keeps only its leading bytes, nothing after it runs.
TEST_F(FaultEnvTest, DieAtEndsTheProcessMidWrite) {
  // Keeping 0 bytes covers a death before anything is stored, keeping 2 a write torn in the
  // middle.
  for (uint32_t keep : {0u, 2u}) {
    // Runs in a child because the death ends the whole process. The codes 1 and 2 mark a failed
    // create and a death that never came.
    const int code = test::ExitCodeInChild([&] {
      FaultEnv env(DefaultEnv());
      Handle h = kNoHandle;
      if (env.Create("cut.txt", &h) != kOk) return 1;
      uint32_t written = 0;
      env.Write(h, "first", 5, &written);
      // Armed after the first write, so write number 1 is `second`.
      env.DieAt(Operation::kWrite, 1, keep);
      env.Write(h, "second", 6, &written);
      env.Write(h, "third", 5, &written);
      return 2;
    });
    EXPECT_EQ(code, FaultEnv::kDiedExitCode);
    // The two-argument string constructor takes the first `keep` characters, so the file holds
    // `first` or `firstse`, and never anything of `third`.
    EXPECT_EQ(dir_.Read("cut.txt"), std::string("first") + std::string("se", keep));
  }
}

TEST(RunAtOnce, EveryChildRunsAndGivesItsCode) {
  // Results stand in the order of the index, child 0 first, whichever child ends first.
  EXPECT_EQ(test::RunAtOnce(4, [](int i) { return 10 + i; }),
            (std::vector<int>{10, 11, 12, 13}));
}

}  // namespace
}  // namespace qv::platform
