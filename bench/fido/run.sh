#!/usr/bin/env bash
# Posts a 5 MB report into a Fido directory and prints its time as a ratio
# to writing the same bytes in 4000-byte writes (goal: at most 2). An
# optimised build without sanitizers, in build/bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QV_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target fido_post_bench >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench/fido/fido_post_bench" "$scratch" "${1:-5}"
