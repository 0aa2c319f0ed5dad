#!/usr/bin/env bash
# The time of one post (a process started for it, as the run is) into an
# area of every format holding 100, 1 000 and 10 000 messages, and for each
# format the ratios to the post with 100 (goal: at most 2 with 10 000); and
# the floor of a Fido post, one pass over the names of 10 000 files, with
# the lowest ratio it leaves: (post into 100 + one pass) / post into 100. An
# optimised build without sanitizers, in build/bench.
#
#   bench/areas/run.sh [posts per cell, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QV_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target area_post_bench >/dev/null
bench=$(realpath "$build/bench/areas/area_post_bench")
posts=${1:-30}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A report of a typical week: 40 lines.
report() {
  for i in $(seq 1 40); do
    printf '  %2d 2:250/%d Jane Sysop        FILES.ZIP   123456  sent\r\n' "$i" "$i"
  done
}

# Milliseconds per post, `posts` posts into the area after filling it.
time_posts() {  # format-letter spec-location count
  local cell="$scratch/cell"
  rm -rf "$cell"
  mkdir -p "$cell/msgs/area1"
  cd "$cell"
  report > 'QVNLOG.$$$'
  "$bench" fill "$1$2" "$3"
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$posts"); do "$bench" post "$1$2"; done
  end=$(date +%s%N)
  if [ "$1" = F ] && [ "$3" = 10000 ]; then "$bench" list msgs > "$scratch/floor"; fi
  cd - >/dev/null
  awk -v ns=$((end - start)) -v n="$posts" 'BEGIN { printf "%.2f", ns / n / 1e6 }'
}

printf '%-8s %10s %10s %10s %12s %12s\n' format 100 1000 10000 '1000/100' '10000/100'
for row in 'Fido F msgs' 'Hudson H001 msgs' 'Squish S msgs\reports' \
           'JAM J msgs\reports' 'Ezycom E0001 msgs'; do
  read -r name letter location <<<"$row"
  t100=$(time_posts "$letter" "$location" 100)
  t1000=$(time_posts "$letter" "$location" 1000)
  t10000=$(time_posts "$letter" "$location" 10000)
  if [ "$name" = Fido ]; then fido100=$t100; fi
  printf '%-8s %8s ms %8s ms %8s ms %12s %12s\n' "$name" "$t100" "$t1000" "$t10000" \
    "$(awk -v a="$t1000" -v b="$t100" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$t10000" -v b="$t100" 'BEGIN { printf "%.2f", a / b }')"
done
pass=$(cat "$scratch/floor")
echo "one pass over the names of 10000 Fido messages: $pass ms"
echo "lowest Fido 10000/100 that one pass leaves: $(awk -v a="$fido100" -v p="$pass" \
  'BEGIN { printf "%.2f", (a + p) / a }')"
echo "goal: 10000/100 at most 2 for every format"
