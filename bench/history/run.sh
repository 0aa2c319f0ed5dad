#!/usr/bin/env bash
# The history benchmark, in one run:
#   (a) quorvane-stats import of a FrontDoor log of a million requests
#       (goal: at most 10 s), its peak memory
#   (b) each report over the million requests it recorded, for the whole
#       history and for the last 30 days (goal: at most 200 ms each), and
#       its peak memory beside the same report over a history of 100 000
#       requests (memory flat in the size of the history)
#   (c) a daily run of quorvane over a normal log (about 4 MB, a request
#       in every 33 calls), with a history and without, medians of
#       alternating rounds (goal: with / without at most 1.10)
# Environment: QV_BENCH_DIR (scratch, default /tmp/quorvane-history-bench),
# QV_BENCH_REQUESTS (default 1000000), QV_BENCH_ROUNDS (default 9),
# QV_BENCH_BUILD (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/example_config.sh
build=${QV_BENCH_BUILD:-$root/build-bench}
work=${QV_BENCH_DIR:-/tmp/quorvane-history-bench}
requests=${QV_BENCH_REQUESTS:-1000000}
rounds=${QV_BENCH_ROUNDS:-9}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvane quorvane-stats make_request_log make_bench_data \
  >/dev/null
quorvane=$build/quorvane/quorvane
stats=$build/stats_tool/quorvane-stats

rm -rf "$work"
mkdir -p "$work"

# timed COMMAND...: "ELAPSED-SECONDS PEAK-KIB" of one run (the clock in
# nanoseconds around it), its output thrown away; a failing command ends
# the benchmark.
timed() {
  local out start end
  start=$(date +%s%N)
  out=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null) || {
    echo "failed: $* ($out)" >&2
    exit 1
  }
  end=$(date +%s%N)
  echo "$(awk -v d=$((end - start)) 'BEGIN { printf "%.4f", d / 1e9 }') $(tail -n 1 <<<"$out")"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "== import"
"$build/bench/history/make_request_log" "$work/requests.log" "$requests"
small=$((requests / 10))
"$build/bench/history/make_request_log" "$work/small.log" "$small" >/dev/null
read -r seconds peak < <(timed "$stats" --history "$work/history.db" \
  import "$work/requests.log" --mailer FRONTDOOR)
echo "import of $requests requests: ${seconds} s (goal 10 s, ratio $(ratio "$seconds" 10)),"\
  "peak ${peak} KiB"
timed "$stats" --history "$work/small.db" import "$work/small.log" --mailer FRONTDOOR >/dev/null
ls -l "$work/history.db" | awk '{ printf "history file: %d MB\n", $5 / 1048576 }'

echo "== reports (median of 5; ms; peak KiB over $requests and over $small requests)"
# The log's last day is the end of the 30 days.
last=$(tail -c 1000000 "$work/requests.log" | grep -a -- '^----------' | tail -n 1 |
  awk '{ print $3, $4, $5 }' | tr -d ',\r')
until=$(date -d "$last" +%Y-%m-%d)
for report in top-files top-systems unmet daily weekly; do
  for range in "--since 1980-01-01" "--days 30 --until $until"; do
    times=()
    for ((round = 0; round < 5; ++round)); do
      read -r seconds peak < <(timed "$stats" --history "$work/history.db" $report $range)
      times+=("$seconds")
    done
    read -r _ smallPeak < <(timed "$stats" --history "$work/small.db" $report $range)
    ms=$(awk -v s="$(median "${times[@]}")" 'BEGIN { printf "%d", s * 1000 }')
    printf '%-12s %-32s %5d ms (ratio to 200 ms %s)  peak %6d / %6d KiB\n' \
      "$report" "$range" "$ms" "$(ratio "$ms" 200)" "$peak" "$smallPeak"
  done
done

echo "== a daily run with and without the history"
"$build/bench/logscan/make_bench_data" "$work/run" 20000 10 100 10 >/dev/null
mkdir -p "$work/run/board/c/msg" "$work/run/work"
write_config "$work/run/board/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
  'C:\FD\FD.LOG' FRONTDOOR "" 1 1 'FC:\MSG'
ls -l "$work/run/board/c/fd/fd.log" | awk '{ printf "log: %.1f MB, 20 days\n", $5 / 1048576 }'
# The history as a board has it before its run: calls of earlier days in
# the file and in its write-ahead log.
"$build/bench/history/make_request_log" "$work/run/earlier.log" 2000 >/dev/null
"$stats" --history "$work/run/earlier.db" import "$work/run/earlier.log" --mailer FRONTDOOR \
  >/dev/null
# run SINCE [--history FILE]: one run reporting from SINCE; the log's
# lines before it are passed over as a daily run passes over what earlier
# runs reported.
run() {
  local since=$1
  shift
  (cd "$work/run/work" && QUORVANE_DRIVES="C=$work/run/board/c" \
    timed "$quorvane" --since "$since" "$@" "$work/run/board/quorvane.cfg")
}
# compare SINCE WHAT: medians of alternating rounds, each round with a
# copy of that history, so that every run with it records every request
# it reports.
compare() {
  local since=$1 what=$2 with=() without=() seconds w wo file
  for ((round = 0; round < rounds; ++round)); do
    rm -f "$work/run/history.db"*
    for file in "$work/run/earlier.db"*; do
      cp "$file" "$work/run/history.db${file#"$work/run/earlier.db"}"
    done
    read -r seconds _ < <(run "$since" --history "$work/run/history.db")
    with+=("$seconds")
    read -r seconds _ < <(run "$since")
    without+=("$seconds")
  done
  w=$(median "${with[@]}")
  wo=$(median "${without[@]}")
  printf '%s: with history %.1f ms, without %.1f ms: ratio %s\n' "$what" \
    "$(awk -v s="$w" 'BEGIN { print s * 1000 }')" "$(awk -v s="$wo" 'BEGIN { print s * 1000 }')" \
    "$(ratio "$w" "$wo")"
}
compare 2001-01-20 "the last day (about 30 requests; goal at most 1.10)"
compare 2000-01-01 "the whole log again (about 600 requests)"
