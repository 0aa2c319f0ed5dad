#!/usr/bin/env bash
# Builds a release and makes the Debian package quorvane_X.Y.Z_<arch>.deb
# in build/package (CPack's DEB generator; Depends from dpkg-shlibdeps).
# Checks it with lintian when lintian is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
install_missing_packages

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvane quorvane-config quorvane-area quorvane-stats qv_docs
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quorvane_*.deb)
dpkg-deb --info "$deb"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
echo "$deb"
