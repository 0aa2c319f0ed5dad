#!/usr/bin/env bash
# Runs quorvane on the bundled example in a scratch copy and shows what it
# did: the report message posted, the download counters raised, the resume
# stamp kept, the requests recorded in the history and read back. The
# example's drive C: is the scratch copy of examples/c.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/packages.sh
source scripts/example_config.sh
install_missing_packages

build=$root/build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvane quorvane-area quorvane-stats >/dev/null
quorvane=$build/quorvane/quorvane
area=$build/area_tool/quorvane-area
stats=$build/stats_tool/quorvane-stats

scratch=$root/scratch/demo
rm -rf "$scratch"
mkdir -p "$scratch/work"
cp -r examples/c "$scratch/c"
export QUORVANE_DRIVES="C=$scratch/c"
# Every run records its period here; a call two runs saw is kept once.
export QUORVANE_HISTORY="$scratch/history.db"
c=$scratch/c
cd "$scratch/work"

# The message areas, made empty here: a Fido directory, a Hudson, an
# Ezycom, a JAM and a Squish base.
for spec in 'FC:\MSG\REPORTS' 'H001C:\MSG\HUDSON' 'E0001C:\MSG\EZYCOM' \
            'JC:\MSG\JAM\REPORTS' 'SC:\MSG\SQUISH\REPORTS'; do
  "$area" create "$spec"
done

section() { printf '\n=== %s\n' "$*"; }
run_quorvane() {  # CONFIG [no-terminal]
  local status=0
  if [ "${2:-}" = no-terminal ]; then
    setsid -w "$quorvane" "$1" </dev/null >/dev/null 2>"$scratch/work/errors" || status=$?
  else
    "$quorvane" "$1" || status=$?
  fi
  echo "quorvane $1: exit code $status"
}

# One configuration per area beside the main one, each with its resume
# stamp copied from the main one, so that each reports the same period.
make_config() {  # NAME MAILER LOG UPDATE AREA
  write_config "$c/quorvane/$1.cfg" "Jane Sysop" "Quorvane Demo BBS" "2:250/1" \
    "$3" "$2" 'C:\QUORVANE\QUORVANE.LOG' "$4" 1 "$5"
  cp "$c/quorvane/quorvane.dat" "$c/quorvane/$1.dat"
}
make_config intermail INTERMAIL 'C:\IM\IM.LOG' 0 'FC:\MSG\REPORTS'
make_config hudson FRONTDOOR 'C:\FD\FD.LOG' 0 'H001C:\MSG\HUDSON'
make_config ezycom FRONTDOOR 'C:\FD\FD.LOG' 0 'E0001C:\MSG\EZYCOM'
make_config jam FRONTDOOR 'C:\FD\FD.LOG' 0 'JC:\MSG\JAM\REPORTS'
make_config squish FRONTDOOR 'C:\FD\FD.LOG' 0 'SC:\MSG\SQUISH\REPORTS'
cp "$c/files/files.bbs" "$scratch/files.bbs.before"
cp "$c/nodelist/files.bbs" "$scratch/nodelist.bbs.before"

# The main run, on this terminal: FrontDoor log, counters, Fido area.
run_quorvane 'C:\QUORVANE\QUORVANE.CFG'
section "Report posted into the Fido area C:\\MSG\\REPORTS (from the FrontDoor log)"
"$area" show 'FC:\MSG\REPORTS'
section "Download counters raised (C:\\FILES and C:\\NODELIST files.bbs, before and after)"
diff "$scratch/files.bbs.before" "$c/files/files.bbs" | tr -d '\r' || true
diff "$scratch/nodelist.bbs.before" "$c/nodelist/files.bbs" | tr -d '\r' || true
section "Resume stamp C:\\QUORVANE\\QUORVANE.DAT (the next run reports from here on)"
od -An -tx4 "$c/quorvane/quorvane.dat"
for name in intermail hudson ezycom jam squish; do
  run_quorvane "C:\\QUORVANE\\${name^^}.CFG" no-terminal
done

for spec in 'H001C:\MSG\HUDSON' 'E0001C:\MSG\EZYCOM' 'JC:\MSG\JAM\REPORTS' \
            'SC:\MSG\SQUISH\REPORTS'; do
  section "The same report posted into $spec"
  "$area" show "$spec" | head -8
done
section "The InterMail log's report, posted into the Fido area as the next message"
"$area" show 'FC:\MSG\REPORTS'

section "The history: the FrontDoor log's past brought in, then what it tells"
"$stats" import "$c/fd/fd.log" --mailer FRONTDOOR
"$stats" top-files
"$stats" unmet
"$stats" daily --since 2026-12-19 --until 2026-12-22
"$stats" bulletin 'FC:\MSG\REPORTS' --since 2026-12-01 --until 2026-12-31 \
  --config 'C:\QUORVANE\QUORVANE.CFG'
"$area" show 'FC:\MSG\REPORTS' | head -24
for spec in 'FC:\MSG\REPORTS' 'H001C:\MSG\HUDSON' 'E0001C:\MSG\EZYCOM' \
            'JC:\MSG\JAM\REPORTS' 'SC:\MSG\SQUISH\REPORTS'; do
  section "What $spec holds"
  "$area" list "$spec"
done
printf '\nEverything is in %s\n' "$scratch"
