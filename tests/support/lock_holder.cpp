/*
 * Forks a child that takes a region lock and then obeys one-byte commands, so that a test meets a
 * lock owned by another process. Commands go down one pipe and DosError results come back on the
 * other. The constructor waits for the first reply, so the lock attempt is over before the test
 * goes on.
 */
#include "tests/support/lock_holder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

namespace {

using platform::DosError;

// The child's side: the lock's result, then one Unlock result for every
// 'u'; any other command or a closed pipe ends it.
int Serve(int command, int reply, const std::string& path, uint32_t offset,
          uint32_t length) {
  platform::Env& env = platform::DefaultEnv();
  platform::Handle h = platform::kNoHandle;
  DosError e = env.Open(path, platform::kOpenReadWrite, &h);
  if (e == platform::kOk) e = env.Lock(h, offset, length);
  if (write(reply, &e, sizeof e) != sizeof e) return 1;
  char what = 0;
  while (read(command, &what, 1) == 1 && what == 'u') {
    e = env.Unlock(h, offset, length);
    if (write(reply, &e, sizeof e) != sizeof e) return 1;
  }
  return 0;
}

}  // namespace

LockHolder::LockHolder(const std::string& path, uint32_t offset,
                       uint32_t length) {
  int toChild[2], toParent[2];
  if (pipe(toChild) != 0 || pipe(toParent) != 0) ADD_FAILURE() << "pipe";
  pid_ = fork();
  if (pid_ == 0) {
    close(toChild[1]);
    close(toParent[0]);
    _exit(Serve(toChild[0], toParent[1], path, offset, length));
  }
  // The parent drops the child's ends, so a child that dies shows as end of file in Reply instead
  // of a read that blocks forever.
  close(toChild[0]);
  close(toParent[1]);
  command_ = toChild[1];
  reply_ = toParent[0];
  lockResult_ = Reply();
}

DosError LockHolder::Release() {
  Tell('u');
  return Reply();
}

void LockHolder::Exit() {
  if (pid_ <= 0) return;
  Tell('x');
  close(command_);
  close(reply_);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Makes the destructor's call do nothing after an explicit Exit.
  pid_ = -1;
}

void LockHolder::Tell(char what) {
  if (write(command_, &what, 1) != 1) ADD_FAILURE() << "pipe write";
}

DosError LockHolder::Reply() {
  DosError e = 0xFFFF;
  if (read(reply_, &e, sizeof e) != sizeof e) {
    ADD_FAILURE() << "no reply from the child";
  }
  return e;
}

}  // namespace qv::test
