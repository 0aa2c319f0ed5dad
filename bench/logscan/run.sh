#!/usr/bin/env bash
# The log scan and counter update benchmark. Generates a FrontDoor log of
# about a million calls and a set of file areas, then times, in one run:
#   (a) cp of the log and cat of the copy: the floor of copy-then-read
#   (b) quorvane scanning that log (both work files written)
#   (c) rewrite_lists: each files.bbs rewritten once, nothing raised
#   (d) quorvane raising the counters of a "QVN.DAT" of sent files
# and prints b/a, d/c and the peak memory of each run. With `script`
# installed, (b) runs once more with a terminal attached.
# Environment: QV_BENCH_DIR (scratch, default /tmp/quorvane-bench),
# QV_BENCH_CALLS (default 1000000), QV_BENCH_BUILD (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/example_config.sh
build=${QV_BENCH_BUILD:-$root/build-bench}
work=${QV_BENCH_DIR:-/tmp/quorvane-bench}
calls=${QV_BENCH_CALLS:-1000000}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvane make_bench_data rewrite_lists >/dev/null
quorvane=$build/quorvane/quorvane

rm -rf "$work"
mkdir -p "$work"
"$build/bench/logscan/make_bench_data" "$work" "$calls"
# The scan's run stops at the posting step: the message area does not
# exist, so the run ends there (exit code 3 or 4) and only the scan and a
# counter update that finds none of its directories are timed.
write_config "$work/board/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
  'C:\FD\FD.LOG' FRONTDOOR "" 1 1 'F/nonexistent/area'
write_config "$work/areas/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
  "" NONE "" 1 0 ""

# measure NAME EXIT-CODES COMMAND...: sets seconds_NAME (elapsed), cpu_NAME
# (user + system) and peak_NAME (KiB); EXIT-CODES is a case pattern such as
# 0 or "3|4".
measure() {
  local name=$1 expected=$2
  shift 2
  local start end status=0
  start=$(date +%s.%N)
  /usr/bin/time -f '%M %U %S' -o "$work/time.$name" "$@" >/dev/null || status=$?
  end=$(date +%s.%N)
  if ! eval "case $status in $expected) true ;; *) false ;; esac"; then
    echo "$name: exit code $status, expected $expected" >&2
    exit 1
  fi
  local peak user system
  read -r peak user system < <(tail -n 1 "$work/time.$name")
  printf -v "seconds_$name" '%s' "$(echo "$end - $start" | bc -l)"
  printf -v "cpu_$name" '%s' "$(echo "$user + $system" | bc -l)"
  printf -v "peak_$name" '%s' "$peak"
}

log=$work/board/c/fd/fd.log
measure a 0 sh -c "cp '$log' '$work/copy.log' && cat '$work/copy.log' >/dev/null"
rm -f "$work/copy.log"
cp "$work/board/quorvane.dat" "$work/quorvane.dat.saved"
measure b "3|4" env -C "$work/board" QUORVANE_DRIVES="C=$work/board/c" "$quorvane"
tty_line=""
if command -v script >/dev/null; then
  cp "$work/quorvane.dat.saved" "$work/board/quorvane.dat"
  measure t 0 env -C "$work/board" QUORVANE_DRIVES="C=$work/board/c" \
    script -qec "'$quorvane'; test \$? -ge 3" /dev/null
  tty_line=$(printf 'with a terminal: %.2f s, b/a %.2f' "$seconds_t" \
    "$(echo "$seconds_t / $seconds_a" | bc -l)")
fi
measure c 0 "$build/bench/logscan/rewrite_lists" "$work/areas/c"
measure d 0 env -C "$work/areas" QUORVANE_DRIVES="C=$work/areas/c" "$quorvane"

ratio() { echo "$1 / $2" | bc -l; }
printf 'log: %s bytes\n' "$(stat -c %s "$log")"
printf '                      elapsed      cpu     peak\n'
for run in a b c d; do
  case $run in
    a) label='(a) cp + cat       ' ;;
    b) label='(b) quorvane scan  ' ;;
    c) label='(c) rewrite lists  ' ;;
    d) label='(d) counter update ' ;;
  esac
  seconds=seconds_$run cpu=cpu_$run peak=peak_$run
  printf '%s %7.2f s %6.2f s %6d KiB\n' "$label" "${!seconds}" "${!cpu}" "${!peak}"
done
printf 'b/a = %.2f (goal 1.5)   d/c = %.2f (goal 2)   [cpu: b/a %.2f, d/c %.2f]\n' \
  "$(ratio "$seconds_b" "$seconds_a")" "$(ratio "$seconds_d" "$seconds_c")" \
  "$(ratio "$cpu_b" "$cpu_a")" "$(ratio "$cpu_d" "$cpu_c")"
[ -z "$tty_line" ] || echo "$tty_line"
