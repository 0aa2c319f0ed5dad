/*
 * Runs test bodies in forked children and turns their wait statuses into exit codes. The children
 * leave through _exit, so they run none of the exit handlers and flush none of the stdio buffers
 * copied from the parent.
 */
#include "tests/support/processes.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

namespace {

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int ExitCodeInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid < 0 ? -1 : ExitCodeOf(pid);
}

std::vector<int> RunAtOnce(int count, const std::function<int(int)>& body) {
  // The gate is a pipe: every child blocks reading it until the parent
  // closes its write end.
  int gate[2];
  if (pipe(gate) != 0) return std::vector<int>(count, -1);
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Each child inherits a write end too; left open, it would keep the read below from ever
      // seeing end of file.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);
      close(gate[0]);
      _exit(body(i));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> codes;
  for (pid_t pid : children) codes.push_back(pid < 0 ? -1 : ExitCodeOf(pid));
  return codes;
}

}  // namespace qv::test
