// Region locks against a second process that really holds them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace qv::platform {
namespace {

using qv::test::TempDir;

// A child process that opens a file, locks a region of it and then does
// what the parent tells it. Every step is a message over a pipe, so nothing
// depends on timing.
class LockHolder {
 public:
  LockHolder(const std::string& path, uint32_t offset, uint32_t length) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      _exit(Serve(toChild[0], toParent[1], path, offset, length));
    }
    close(toChild[0]);
    close(toParent[1]);
    command_ = toChild[1];
    reply_ = toParent[0];
    lockResult_ = Reply();
  }
  ~LockHolder() { Exit(); }

  // What the child's Lock returned.
  DosError lockResult() const { return lockResult_; }
  // The child unlocks the region and stays alive; its Unlock's result.
  DosError Release() {
    Tell('u');
    return Reply();
  }
  // The child ends without unlocking.
  void Exit() {
    if (pid_ <= 0) return;
    Tell('x');
    close(command_);
    close(reply_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static int Serve(int command, int reply, const std::string& path, uint32_t offset,
                   uint32_t length) {
    Env& env = DefaultEnv();
    Handle h = kNoHandle;
    DosError e = env.Open(path, kOpenReadWrite, &h);
    if (e == kOk) e = env.Lock(h, offset, length);
    if (write(reply, &e, sizeof e) != sizeof e) return 1;
    char what = 0;
    while (read(command, &what, 1) == 1 && what == 'u') {
      e = env.Unlock(h, offset, length);
      if (write(reply, &e, sizeof e) != sizeof e) return 1;
    }
    return 0;
  }

  void Tell(char what) {
    if (write(command_, &what, 1) != 1) ADD_FAILURE() << "pipe write";
  }
  DosError Reply() {
    DosError e = 0xFFFF;
    if (read(reply_, &e, sizeof e) != sizeof e) ADD_FAILURE() << "no reply from the child";
    return e;
  }

  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
  DosError lockResult_ = 0xFFFF;
};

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
  holder.Exit();
  EXPECT_EQ(env_.Lock(h_, 0, 1), kOk);
}

TEST_F(Locks, RegionPastTheEndOfTheFile) {
  LockHolder holder("base.dat", 1000000, 1);
  ASSERT_EQ(holder.lockResult(), kOk);
  EXPECT_EQ(env_.Lock(h_, 999999, 2), kLockViolation);
  // Length 0 locks nothing, so it meets nothing either.
  EXPECT_EQ(env_.Lock(h_, 1000000, 0), kOk);
}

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
