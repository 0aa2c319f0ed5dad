#!/usr/bin/env bash
# Builds every libFuzzer target (targets named fuzz_*) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for a
# bounded time: QV_FUZZ_SECONDS per target (default 30, at most 60). Seed
# inputs for a target named T are the files of tests/fuzz/fuzz_seeds/T/; the
# corpus it grows is kept in the build directory (QV_FUZZ_BUILD, default
# build/fuzz). Ends with a failure as soon as a target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QV_FUZZ_SECONDS:-30}
if [ "$seconds" -gt 60 ]; then seconds=60; fi
build=${QV_FUZZ_BUILD:-build/fuzz}

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed (apt-get install clang)" >&2; exit 1; }
CXX=clang++ cmake -S . -B "$build" -G Ninja -DQV_SANITIZE=ON -DQV_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
targets=$(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "fuzz.sh: no fuzz targets" >&2
  exit 1
fi
# shellcheck disable=SC2086
ninja -C "$build" $targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in $targets; do
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  seeds=()
  if [ -d "tests/fuzz/fuzz_seeds/$target" ]; then seeds+=("tests/fuzz/fuzz_seeds/$target"); fi
  echo "== $target: $seconds s"
  "$binary" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/$target-" "$corpus" "${seeds[@]}"
done
echo "fuzz.sh: every target ran $seconds s without a fault"
