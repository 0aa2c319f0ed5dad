#!/usr/bin/env bash
# Installs what is missing on a Debian machine, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every fuzz target
# for a bounded time (clang's libFuzzer), then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing_packages

QV_FUZZ_SECONDS=${QV_FUZZ_SECONDS:-20} bash scripts/fuzz.sh

build=build/test
# -O1 and line tables only: the sanitizers' reports keep their file and
# line, and the build takes about half the time of -O2 -g on two cores.
cmake -S . -B "$build" -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$build"
# The fixtures write work files as the program makes them, open to their
# owner alone: a umask of 002 would make them files a run refuses to trust.
umask 022
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
