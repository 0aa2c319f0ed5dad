#!/usr/bin/env bash
# The log scan and counter update benchmark. Generates a FrontDoor log of
# about a million calls and a set of file areas, then times, in one run:
#   (a) cp of the log and cat of the copy: the floor of copy-then-read
#   (b) quorvane scanning that log (both work files written)
#   (c) rewrite_lists: each files.bbs rewritten once, nothing raised
#   (d) quorvane raising the counters of a "QVN.DAT" of sent files
#   (e) the daily run: quorvane over the same log, every line of it older
#       than the resume stamp
# and prints b/a, d/c and the peak memory of each run; (b) once more with a
# terminal attached (a tmux pane); and a and b for logs of other shapes
# of the same size: a small log repeated, lines of 10 000 characters,
# lines under 10 characters. Then the scan against the build of an
# earlier commit (compare.sh); `run.sh compare` runs only that.
# Environment: QV_BENCH_DIR (scratch, default /tmp/quorvane-bench),
# QV_BENCH_CALLS (default 1000000), QV_BENCH_BUILD (default build-bench);
# compare.sh tells its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ "${1:-}" = compare ]; then exec bash bench/logscan/compare.sh; fi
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
# The scan's run stops at the posting step: the message area cannot be
# opened (a JAM base in a directory that does not exist; a *.MSG area is
# only found missing when its message is written, after the whole report
# was read), so the run ends there (exit code 3) and only the scan and a
# counter update that finds none of its directories are timed.
write_config "$work/board/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
  'C:\FD\FD.LOG' FRONTDOOR "" 1 1 'J/nonexistent/area'
write_config "$work/areas/quorvane.cfg" "Bench Sysop" "Bench Board" "2:280/1" \
  "" NONE "" 1 0 ""

# Each timing is the median of QV_BENCH_ROUNDS runs (default 5), each
# after `prepare` (a shell function that puts back what the command
# changes) and a sync, so that no run pays for the writeback of another.
rounds=${QV_BENCH_ROUNDS:-5}
prepare() { :; }

# median_of LINES...: the middle one of the lines sorted by their first
# field (elapsed seconds).
median_of() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

# keep NAME "ELAPSED PEAK CPU" of every round: sets seconds_NAME, cpu_NAME
# and peak_NAME (KiB) from the median round.
keep() {
  local name=$1 seconds peak cpu
  shift
  read -r seconds peak cpu < <(median_of "$@")
  printf -v "seconds_$name" '%s' "$seconds"
  printf -v "cpu_$name" '%s' "$cpu"
  printf -v "peak_$name" '%s' "$peak"
}

# check_status NAME STATUS EXIT-CODES: EXIT-CODES is a case pattern such
# as 0 or 3.
check_status() {
  if ! eval "case $2 in $3) true ;; *) false ;; esac"; then
    echo "$1: exit code $2, expected $3" >&2
    exit 1
  fi
}

# measure NAME EXIT-CODES COMMAND...: the median elapsed time, its user +
# system time and peak memory.
measure() {
  local name=$1 expected=$2 round start end status peak user system results=()
  shift 2
  for ((round = 0; round < rounds; ++round)); do
    prepare
    sync
    status=0
    start=$(date +%s.%N)
    /usr/bin/time -f '%M %U %S' -o "$work/time.$name" "$@" >/dev/null || status=$?
    end=$(date +%s.%N)
    check_status "$name" "$status" "$expected"
    read -r peak user system < <(tail -n 1 "$work/time.$name")
    results+=("$(echo "$end - $start" | bc -l) $peak $(echo "$user + $system" | bc -l)")
  done
  keep "$name" "${results[@]}"
}

# in_terminal NAME EXIT-CODES COMMAND: as measure, with COMMAND (one shell
# text) run in a pane of a tmux server of this script's own.
in_terminal() {
  local name=$1 expected=$2 command=$3 round status start end peak user system results=()
  for ((round = 0; round < rounds; ++round)); do
    prepare
    sync
    rm -f "$work/pane.$name"
    tmux -L "$tmux_socket" new-session -d -x 80 -y 25 \
      "start=\$(date +%s.%N); /usr/bin/time -f '%M %U %S' -o '$work/time.$name' sh -c '$command'; \
       status=\$?; echo \$status \$start \$(date +%s.%N) > '$work/pane.$name'"
    while [ ! -s "$work/pane.$name" ]; do sleep 0.05; done
    read -r status start end < "$work/pane.$name"
    check_status "$name" "$status" "$expected"
    read -r peak user system < <(tail -n 1 "$work/time.$name")
    results+=("$(echo "$end - $start" | bc -l) $peak $(echo "$user + $system" | bc -l)")
  done
  keep "$name" "${results[@]}"
}
tmux_socket=quorvane-bench-$$
trap 'tmux -L "$tmux_socket" kill-server 2>/dev/null || true' EXIT

log=$work/board/c/fd/fd.log
prepare() { rm -f "$work/copy.log"; }
measure a 0 sh -c "cp '$log' '$work/copy.log' && cat '$work/copy.log' >/dev/null"
rm -f "$work/copy.log"
cp "$work/board/quorvane.dat" "$work/quorvane.dat.saved"
# The failed post leaves the period's work pending (its journal, report
# and sent list, QVNPnnnn.$$$, QVNRnnnn.$$$, QVNSnnnn.$$$), whose stamp the
# next run would put back: they are removed, so each run scans afresh.
period_files() { rm -f "$1"/qvn[prs][0-9][0-9][0-9][0-9].\$\$\$; }
prepare() {
  cp "$work/quorvane.dat.saved" "$work/board/quorvane.dat"
  period_files "$work/board"
}
measure b 3 env -C "$work/board" QUORVANE_DRIVES="C=$work/board/c" "$quorvane"
in_terminal t 3 "cd '$work/board' && QUORVANE_DRIVES='C=$work/board/c' '$quorvane'"
# The daily run: the stamp the scan just wrote is newer than every line.
cp "$work/board/quorvane.dat" "$work/daily.dat.saved"
prepare() {
  cp "$work/daily.dat.saved" "$work/board/quorvane.dat"
  period_files "$work/board"
}
measure e 3 env -C "$work/board" QUORVANE_DRIVES="C=$work/board/c" "$quorvane"
prepare() { :; }
measure c 0 "$build/bench/logscan/rewrite_lists" "$work/areas/c"
cp "$work/areas/qvn.dat" "$work/qvn.dat.saved"
prepare() { cp "$work/qvn.dat.saved" "$work/areas/qvn.dat"; }
measure d 0 env -C "$work/areas" QUORVANE_DRIVES="C=$work/areas/c" "$quorvane"
prepare() { :; }

# The same scan over logs of other shapes, each about as large.
size=$(stat -c %s "$log")
shapes="repeated long short"
for shape in $shapes; do
  mkdir -p "$work/$shape/c/fd"
  cp "$work/board/quorvane.cfg" "$work/quorvane.dat.saved" "$work/$shape/"
  "$build/bench/logscan/make_bench_data" --log "$shape" "$work/$shape/c/fd/fd.log" "$size" >/dev/null
  prepare() { rm -f "$work/copy.log"; }
  measure "a_$shape" 0 sh -c "cp '$work/$shape/c/fd/fd.log' '$work/copy.log' && cat '$work/copy.log' >/dev/null"
  rm -f "$work/copy.log"
  prepare() {
    cp "$work/quorvane.dat.saved" "$work/$shape/quorvane.dat"
    period_files "$work/$shape"
  }
  measure "b_$shape" 3 env -C "$work/$shape" QUORVANE_DRIVES="C=$work/$shape/c" "$quorvane"
  prepare() { :; }
  rm -f "$work/$shape/c/fd/fd.log"
done

ratio() { echo "$1 / $2" | bc -l; }
printf 'log: %s bytes\n' "$size"
printf '                      elapsed      cpu     peak\n'
for run in a b t e c d; do
  case $run in
    a) label='(a) cp + cat       ' ;;
    b) label='(b) quorvane scan  ' ;;
    t) label='    ... in tmux    ' ;;
    e) label='(e) daily run      ' ;;
    c) label='(c) rewrite lists  ' ;;
    d) label='(d) counter update ' ;;
  esac
  seconds=seconds_$run cpu=cpu_$run peak=peak_$run
  printf '%s %7.2f s %6.2f s %6d KiB\n' "$label" "${!seconds}" "${!cpu}" "${!peak}"
done
printf 'b/a = %.2f (goal 1.5)   with a terminal b/a = %.2f   e/a = %.2f   d/c = %.2f (goal 2)\n' \
  "$(ratio "$seconds_b" "$seconds_a")" "$(ratio "$seconds_t" "$seconds_a")" \
  "$(ratio "$seconds_e" "$seconds_a")" "$(ratio "$seconds_d" "$seconds_c")"
printf '[cpu: b/a %.2f, d/c %.2f]\n' "$(ratio "$cpu_b" "$cpu_a")" "$(ratio "$cpu_d" "$cpu_c")"
for shape in $shapes; do
  a=seconds_a_$shape b=seconds_b_$shape peak=peak_b_$shape
  printf '%-9s a %5.2f s  b %5.2f s  b/a = %.2f  peak %6d KiB\n' "$shape" "${!a}" "${!b}" \
    "$(ratio "${!b}" "${!a}")" "${!peak}"
done

bash bench/logscan/compare.sh
