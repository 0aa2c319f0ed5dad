#!/usr/bin/env bash
# One post (a process started for it, as the run is) into an area of every
# format holding 100, 1 000, 10 000 and 50 000 messages: its time, the
# bytes it read of the base, and for each format the ratio of the time
# with 50 000 to the time with 100 (goal: at most 1.3) and the most bytes
# read (goal: at most 64 KiB but for Fido). A Fido post reads its
# directory once for the next number; its floor, one pass over the names
# of 50 000 files, is printed with the lowest ratio it leaves: (post into
# 100 + one pass) / post into 100. Then the time of quorvane-area list and
# check of each area of 50 000 messages (goal: at most 1 s each) and their
# peak memory. An optimised build without sanitizers, in build/bench.
#
#   bench/areas/run.sh [posts per cell, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QV_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target area_post_bench quorvane-area >/dev/null
bench=$(realpath "$build/bench/areas/area_post_bench")
area=$(realpath "$build/area_tool/quorvane-area")
posts=${1:-30}
sizes=(100 1000 10000 50000)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A report of a typical week: 40 lines.
report() {
  for i in $(seq 1 40); do
    printf '  %2d 2:250/%d Jane Sysop        FILES.ZIP   123456  sent\r\n' "$i" "$i"
  done
}

# "ms bytes": milliseconds per post over `posts` posts into the area of the
# cell, and the bytes the last one read of the base.
time_posts() {  # spec
  local start end bytes
  start=$(date +%s%N)
  for _ in $(seq 1 "$posts"); do bytes=$("$bench" post "$1"); done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$posts" -v b="$bytes" \
    'BEGIN { printf "%.2f %d", ns / n / 1e6, b }'
}

printf '%-8s' format
for n in "${sizes[@]}"; do printf '%18s' "$n"; done
printf '%12s %10s\n' '50000/100' 'most read'
for row in 'Fido F msgs' 'Hudson H001 msgs' 'Squish S msgs\reports' \
           'JAM J msgs\reports' 'Ezycom E0001 msgs'; do
  read -r name letter location <<<"$row"
  cell="$scratch/$name"
  mkdir -p "$cell/msgs/area1"
  cd "$cell"
  report > 'QVNLOG.$$$'
  printf '%-8s' "$name"
  held=0 first= last= most=0
  for n in "${sizes[@]}"; do
    "$bench" fill "$letter$location" $((n - held))
    read -r ms bytes <<<"$(time_posts "$letter$location")"
    held=$((n + posts))
    first=${first:-$ms} last=$ms
    most=$((bytes > most ? bytes : most))
    printf '%9s ms %6s' "$ms" "$((bytes / 1024))K"
  done
  if [ "$name" = Fido ]; then
    fido100=$first
    pass=$("$bench" list msgs)
  fi
  for verb in list check; do
    /usr/bin/time -f "%e s %M KiB" -o "$scratch/$verb-$name" "$area" "$verb" "$letter$location" \
      >/dev/null || true
  done
  cd - >/dev/null
  printf '%12s %9sK\n' "$(awk -v a="$last" -v b="$first" 'BEGIN { printf "%.2f", a / b }')" \
    "$((most / 1024))"
done
echo "one pass over the names of 50000 Fido messages: $pass ms"
echo "lowest Fido 50000/100 that one pass leaves: $(awk -v a="$fido100" -v p="$pass" \
  'BEGIN { printf "%.2f", (a + p) / a }')"
echo "goal: 50000/100 at most 1.3 and at most 64K read, for every format but Fido"
printf '\n%-8s %22s %22s\n' format 'list of 50000' 'check of 50000'
for name in Fido Hudson Squish JAM Ezycom; do
  printf '%-8s %22s %22s\n' "$name" "$(cat "$scratch/list-$name")" "$(cat "$scratch/check-$name")"
done
echo "goal: list and check at most 1 s each"
