#!/usr/bin/env bash
# The log scan and counter update benchmark. Generates a FrontDoor log of
# about a million calls and a set of file areas, then times, in one run:
#   (a) cp of the log and cat of the copy: the floor of copy-then-read
#   (b) quorvane scanning that log (both work files written)
#   (c) rewrite_lists: each files.bbs rewritten once, nothing raised
#   (d) quorvane raising the counters of a "QVN.DAT" of sent files
# and prints b/a, d/c and the peak memory of each run; (b) once more with a
# terminal attached (a tmux pane); and a and b for logs of other shapes
# of the same size: a small log repeated, lines of 10 000 characters,
# lines under 10 characters.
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

# in_terminal NAME EXIT-CODES COMMAND: as measure, with COMMAND (one shell
# text) run in a pane of a tmux server of this script's own.
in_terminal() {
  local name=$1 expected=$2 command=$3 status
  rm -f "$work/pane.$name"
  tmux -L "$tmux_socket" new-session -d -x 80 -y 25 \
    "start=\$(date +%s.%N); /usr/bin/time -f '%M %U %S' -o '$work/time.$name' sh -c '$command'; \
     status=\$?; echo \$status \$start \$(date +%s.%N) > '$work/pane.$name'"
  while [ ! -s "$work/pane.$name" ]; do sleep 0.05; done
  local start end peak user system
  read -r status start end < "$work/pane.$name"
  if ! eval "case $status in $expected) true ;; *) false ;; esac"; then
    echo "$name: exit code $status, expected $expected" >&2
    exit 1
  fi
  read -r peak user system < <(tail -n 1 "$work/time.$name")
  printf -v "seconds_$name" '%s' "$(echo "$end - $start" | bc -l)"
  printf -v "cpu_$name" '%s' "$(echo "$user + $system" | bc -l)"
  printf -v "peak_$name" '%s' "$peak"
}
tmux_socket=quorvane-bench-$$
trap 'tmux -L "$tmux_socket" kill-server 2>/dev/null || true' EXIT

log=$work/board/c/fd/fd.log
measure a 0 sh -c "cp '$log' '$work/copy.log' && cat '$work/copy.log' >/dev/null"
rm -f "$work/copy.log"
cp "$work/board/quorvane.dat" "$work/quorvane.dat.saved"
measure b "3|4" env -C "$work/board" QUORVANE_DRIVES="C=$work/board/c" "$quorvane"
# The failed post left the period's work pending: the terminal run scans
# afresh, as (b) did.
cp "$work/quorvane.dat.saved" "$work/board/quorvane.dat"
rm -f "$work/board/qvnpend.\$\$\$"
in_terminal t "3|4" "cd '$work/board' && QUORVANE_DRIVES='C=$work/board/c' '$quorvane'"
measure c 0 "$build/bench/logscan/rewrite_lists" "$work/areas/c"
measure d 0 env -C "$work/areas" QUORVANE_DRIVES="C=$work/areas/c" "$quorvane"

# The same scan over logs of other shapes, each about as large.
size=$(stat -c %s "$log")
shapes="repeated long short"
for shape in $shapes; do
  mkdir -p "$work/$shape/c/fd"
  cp "$work/board/quorvane.cfg" "$work/quorvane.dat.saved" "$work/$shape/"
  "$build/bench/logscan/make_bench_data" --log "$shape" "$work/$shape/c/fd/fd.log" "$size" >/dev/null
  cp "$work/quorvane.dat.saved" "$work/$shape/quorvane.dat"
  measure "a_$shape" 0 sh -c "cp '$work/$shape/c/fd/fd.log' '$work/copy.log' && cat '$work/copy.log' >/dev/null"
  rm -f "$work/copy.log"
  measure "b_$shape" "3|4" env -C "$work/$shape" QUORVANE_DRIVES="C=$work/$shape/c" "$quorvane"
  rm -f "$work/$shape/c/fd/fd.log"
done

ratio() { echo "$1 / $2" | bc -l; }
printf 'log: %s bytes\n' "$size"
printf '                      elapsed      cpu     peak\n'
for run in a b t c d; do
  case $run in
    a) label='(a) cp + cat       ' ;;
    b) label='(b) quorvane scan  ' ;;
    t) label='    ... in tmux    ' ;;
    c) label='(c) rewrite lists  ' ;;
    d) label='(d) counter update ' ;;
  esac
  seconds=seconds_$run cpu=cpu_$run peak=peak_$run
  printf '%s %7.2f s %6.2f s %6d KiB\n' "$label" "${!seconds}" "${!cpu}" "${!peak}"
done
printf 'b/a = %.2f (goal 1.5)   with a terminal b/a = %.2f   d/c = %.2f (goal 2)\n' \
  "$(ratio "$seconds_b" "$seconds_a")" "$(ratio "$seconds_t" "$seconds_a")" \
  "$(ratio "$seconds_d" "$seconds_c")"
printf '[cpu: b/a %.2f, d/c %.2f]\n' "$(ratio "$cpu_b" "$cpu_a")" "$(ratio "$cpu_d" "$cpu_c")"
for shape in $shapes; do
  a=seconds_a_$shape b=seconds_b_$shape peak=peak_b_$shape
  printf '%-9s a %5.2f s  b %5.2f s  b/a = %.2f  peak %6d KiB\n' "$shape" "${!a}" "${!b}" \
    "$(ratio "${!b}" "${!a}")" "${!peak}"
done
