# What the project needs on a Debian machine, and how it gets it.
# groff-base checks the man pages, dpkg-dev (dpkg-shlibdeps) builds the package,
# jq reads the programs' JSON back in the tests, time (/usr/bin/time) measures the
# benchmarks' peak memory.
QV_PACKAGES=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libncurses-dev libsqlite3-dev tmux
             groff-base dpkg-dev jq time)

install_missing_packages() {
  local missing=()
  for package in "${QV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}
