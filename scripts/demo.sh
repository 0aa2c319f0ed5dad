#!/usr/bin/env bash
# Runs quorvane on the bundled example in a scratch copy and shows what it
# did. The example's drive C: is the scratch copy of examples/c.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/packages.sh
install_missing_packages

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build build/release --target quorvane >/dev/null

scratch=$root/scratch/demo
rm -rf "$scratch"
mkdir -p "$scratch"
cp -r examples/c "$scratch/c"
mkdir -p "$scratch/work"
export QUORVANE_DRIVES="C=$scratch/c"

cd "$scratch/work"
status=0
"$root/build/release/report/quorvane" 'C:\QUORVANE\QUORVANE.CFG' || status=$?

echo
echo "quorvane ended with exit code $status (scratch copy: $scratch)"
for file in "$scratch"/work/*; do
  [ -e "$file" ] || continue
  echo "--- work file $(basename "$file"):"
  tr -d '\r' < "$file"
done
