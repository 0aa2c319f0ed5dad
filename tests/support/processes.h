// Forked processes for tests of crashes and of several programs at once.
#pragma once

#include <functional>
#include <vector>

namespace qv::test {

// Runs `body` in a forked child and waits for it; the child's exit code
// (body's result, or the code it called _exit with), -1 if a signal ended
// it. The child never returns into the test.
int ExitCodeInChild(const std::function<int()>& body);

// Forks `count` children that wait at one gate and are released together,
// child i running body(i); waits for all and returns their exit codes in
// order (-1 for a child a signal ended).
std::vector<int> RunAtOnce(int count, const std::function<int(int)>& body);

}  // namespace qv::test
