// Region locks against a second process that really holds them.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

using qv::test::LockHolder;
using qv::test::TempDir;

// Gives each test a 200-byte file, already open for reading and writing through `h_`. `TearDown`
// closes that handle, so a test may end with a lock still held on it.
class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("base.dat", std::string(200, 'b'));
    ASSERT_EQ(env_.Open("BASE.DAT", kOpenReadWrite, &h_), kOk);
  }
  void TearDown() override { env_.Close(h_); }

  TempDir dir_;
  Env& env_ = DefaultEnv();
  Handle h_ = kNoHandle;
};

TEST_F(Locks, RegionHeldByAnotherProcessIsRefusedUntilReleased) {
  LockHolder holder("base.dat", 100, 10);
  ASSERT_EQ(holder.lockResult(), kOk);
  EXPECT_EQ(env_.Lock(h_, 100, 10), kLockViolation);
  EXPECT_EQ(env_.Lock(h_, 109, 5), kLockViolation);  // overlaps the last byte
  EXPECT_EQ(env_.Lock(h_, 0, 100), kOk);             // ends right before it
  EXPECT_EQ(env_.Unlock(h_, 0, 100), kOk);
  EXPECT_EQ(holder.Release(), kOk);
  EXPECT_EQ(env_.Lock(h_, 100, 10), kOk);
  EXPECT_EQ(env_.Unlock(h_, 100, 10), kOk);
}

TEST_F(Locks, LockOfAProcessThatEndedIsGone) {
  LockHolder holder("base.dat", 0, 1);
  ASSERT_EQ(holder.lockResult(), kOk);
  EXPECT_EQ(env_.Lock(h_, 0, 1), kLockViolation);
  // The holder goes without unlocking, so the lock has to vanish with its process.
  holder.Exit();
  EXPECT_EQ(env_.Lock(h_, 0, 1), kOk);
}

TEST_F(Locks, RegionPastTheEndOfTheFile) {
  LockHolder holder("base.dat", 1000000, 1);
  ASSERT_EQ(holder.lockResult(), kOk);
  // Covers bytes 999999 and 1000000, and the second one is held. Locks may lie far beyond the 200
  // bytes stored.
  EXPECT_EQ(env_.Lock(h_, 999999, 2), kLockViolation);
  // Length 0 locks nothing, so it meets nothing either.
  EXPECT_EQ(env_.Lock(h_, 1000000, 0), kOk);
}

// Classic POSIX record locks are dropped when a process closes any descriptor of the file. Here
// closing `second` must leave the lock of `h_` in force, which the other process then runs into.
TEST_F(Locks, ClosingAnotherHandleOfTheFileKeepsTheLock) {
  ASSERT_EQ(env_.Lock(h_, 0, 10), kOk);
  Handle second = kNoHandle;
  ASSERT_EQ(env_.Open("base.dat", kOpenReadWrite, &second), kOk);
  // The lock belongs to the handle: another handle of this process meets it.
  EXPECT_EQ(env_.Lock(second, 5, 1), kLockViolation);
  ASSERT_EQ(env_.Close(second), kOk);
  LockHolder holder("base.dat", 0, 10);
  EXPECT_EQ(holder.lockResult(), kLockViolation);
}

TEST_F(Locks, ReadOnlyHandleLockKeepsWritersOut) {
  Handle reader = kNoHandle;
  ASSERT_EQ(env_.Open("base.dat", kOpenRead, &reader), kOk);
  ASSERT_EQ(env_.Lock(reader, 0, 5), kOk);
  {
    LockHolder holder("base.dat", 0, 5);
    EXPECT_EQ(holder.lockResult(), kLockViolation);
  }
  EXPECT_EQ(env_.Unlock(reader, 0, 5), kOk);
  LockHolder holder("base.dat", 0, 5);
  EXPECT_EQ(holder.lockResult(), kOk);
  EXPECT_EQ(env_.Close(reader), kOk);
}

}  // namespace
}  // namespace qv::platform
