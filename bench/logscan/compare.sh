#!/usr/bin/env bash
# The scan against the build of an earlier commit, both built in this run:
# for FrontDoor logs of about 4, 20 and 200 MB, the whole run (the scan; it
# stops at the posting step, as in run.sh) and the daily run (every line
# older than the stamp), the two builds taking turns, each figure the
# median of QV_BENCH_ROUNDS runs (default 7); the peak memory of each; and
# `grep -E 'FREQ|Sent|----' log > file` of the largest log. Prints one
# table with the ratios and their goals.
# Environment: QV_BENCH_BEFORE (the earlier commit, default 4c83ed3),
# QV_BENCH_COMPARE_CALLS (the logs' sizes in calls, default
# "20000 100000 1000000"), QV_BENCH_ROUNDS, QV_BENCH_DIR and QV_BENCH_BUILD
# as in run.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/example_config.sh
build=${QV_BENCH_BUILD:-$root/build-bench}
work=${QV_BENCH_DIR:-/tmp/quorvane-bench}/compare
before_commit=${QV_BENCH_BEFORE:-4c83ed3}
sizes=${QV_BENCH_COMPARE_CALLS:-20000 100000 1000000}
rounds=${QV_BENCH_ROUNDS:-7}

rm -rf "$work"
mkdir -p "$work/before-src"
trap 'rm -rf "$work/before-src" "$work/before-build"' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvane make_bench_data >/dev/null
git archive "$before_commit" | tar -x -C "$work/before-src"
cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_TESTS=OFF >/dev/null
cmake --build "$work/before-build" --target quorvane >/dev/null
declare -A quorvane=([before]=$work/before-build/quorvane/quorvane
                     [after]=$build/quorvane/quorvane)
echo "before: $(git rev-parse --short "$before_commit")  after: $(git rev-parse --short HEAD)$(
  git diff --quiet HEAD || echo ' with changes')  load: $(cut -d' ' -f1-3 /proc/loadavg)"

board=$work/board
log=$board/c/fd/fd.log

# fresh STAMP: the board as it was before any run: its configuration, the
# log and STAMP. Every other file is removed, the period files of either
# build (QVNPnnnn.$$$, QVNRnnnn.$$$, QVNSnnnn.$$$; qvnpend.$$$ of older
# ones) and the locks among them, so that no build finds what a run of
# the other left behind.
fresh() {
  find "$board" -maxdepth 1 -type f ! -name quorvane.cfg -delete
  cp "$1" "$board/quorvane.dat"
}

# timed NAME OUT COMMAND...: runs COMMAND, its output into the file OUT,
# after a sync and adds a line "ELAPSED-MS PEAK-KIB" to $work/NAME.times.
timed() {
  local name=$1 out=$2 start end status=0 peak
  shift 2
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >"$out" 2>/dev/null || status=$?
  end=$EPOCHREALTIME
  peak=$(tail -n 1 "$work/time")
  # quorvane ends with 3 at the posting step; grep with 0.
  if [ "$status" != 3 ] && [ "$status" != 0 ]; then
    echo "$name: exit code $status" >&2
    exit 1
  fi
  echo "$(echo "($end - $start) * 1000" | bc -l) $peak" >>"$work/$name.times"
}

# same_report NAME: the run wrote the report of the reference run, so it
# scanned what the reference scanned.
same_report() {
  if ! cmp -s "$board/qvnr0001.\$\$\$" "$work/report.$1"; then
    echo "$1: the report differs from the first run's" >&2
    exit 1
  fi
}

# median NAME: prints the median elapsed time of $work/NAME.times (ms) and
# the largest peak of all its runs (KiB).
median() {
  echo "$(sort -n "$work/$1.times" | sed -n "$(( ($(wc -l <"$work/$1.times") + 1) / 2 ))p" |
    cut -d' ' -f1) $(awk '$2 > m { m = $2 } END { print m }' "$work/$1.times")"
}

rows=()
largest=${sizes##* }
for calls in $sizes; do
  rm -rf "$board"
  "$build/bench/logscan/make_bench_data" "$work" "$calls" 0 1 0 >/dev/null
  rm -rf "$work/areas"
  write_config "$board/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
    'C:\FD\FD.LOG' FRONTDOOR "" 1 1 'J/nonexistent/area'
  cp "$board/quorvane.dat" "$work/scan.stamp"
  bytes=$(stat -c %s "$log")
  label=$(printf '%.0f MB' "$(echo "$bytes / 1000000" | bc -l)")
  # The references: the report of a scan, and the stamp it wrote, newer
  # than every line of the log, for the daily run (the same for both).
  for run in scan daily; do
    stamp=$work/$run.stamp
    fresh "$stamp"
    env -C "$board" QUORVANE_DRIVES="C=$board/c" "${quorvane[after]}" >/dev/null 2>&1 || true
    cp "$board/qvnr0001.\$\$\$" "$work/report.$run"
    if [ "$run" = scan ]; then cp "$board/quorvane.dat" "$work/daily.stamp"; fi
  done
  for run in scan daily; do
    stamp=$work/$run.stamp
    rm -f "$work"/*.times
    for ((round = 0; round < rounds; ++round)); do
      for which in before after; do
        fresh "$stamp"
        timed "$which" /dev/null env -C "$board" QUORVANE_DRIVES="C=$board/c" "${quorvane[$which]}"
        same_report "$run"
      done
      if [ "$run" = scan ] && [ "$calls" = "$largest" ]; then
        rm -f "$work/grep.out"
        timed grep "$work/grep.out" grep -E 'FREQ|Sent|----' "$log"
      fi
    done
    read -r before peak_before < <(median before)
    read -r after peak_after < <(median after)
    goal=1.15
    if [ "$run" = scan ] && [ "$bytes" -gt 100000000 ]; then goal=2; fi
    rows+=("$label|$run|$before|$after|$goal|$peak_before|$peak_after")
    if [ "$run" = scan ] && [ "$calls" = "$largest" ]; then
      read -r grep_ms _ < <(median grep)
      grep_row="$label|$after|$grep_ms"
    fi
  done
done

met() { if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo met; else echo 'not met'; fi; }
printf '\nmedians of %d runs each, elapsed (the builds in turn)\n' "$rounds"
printf '%-7s %-6s %10s %10s %8s %6s  %-8s %10s %10s\n' size run before after \
  after/bef goal '' 'peak bef' 'peak aft'
peak_max=0
for row in "${rows[@]}"; do
  IFS='|' read -r label run before after goal peak_before peak_after <<<"$row"
  ratio=$(echo "$after / $before" | bc -l)
  printf '%-7s %-6s %7.1f ms %7.1f ms %8.2f %6s  %-8s %6.1f MiB %6.1f MiB\n' "$label" "$run" \
    "$before" "$after" "$ratio" "$goal" "$(met "$ratio" "$goal")" \
    "$(echo "$peak_before / 1024" | bc -l)" "$(echo "$peak_after / 1024" | bc -l)"
  if [ "$peak_after" -gt "$peak_max" ]; then peak_max=$peak_after; fi
done
printf 'peak memory after, largest of all runs: %.1f MiB (goal 16 MiB)  %s\n' \
  "$(echo "$peak_max / 1024" | bc -l)" "$(met "$peak_max" 16384)"
IFS='|' read -r label after grep_ms <<<"$grep_row"
printf '%s scan after %.1f ms, grep -E %.1f ms: after/grep %.2f (goal 1)  %s\n' "$label" \
  "$after" "$grep_ms" "$(echo "$after / $grep_ms" | bc -l)" "$(met "$after" "$grep_ms")"
