#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libvterm-dev
  libasound2-dev alsa-utils sox
  libcli11-dev nlohmann-json3-dev
  shapelib libshp-dev python3 python3-dbfread
  clang libclang-rt-14-dev clang-format clang-tidy
  libncurses-dev
  strace
  libsdl2-dev unifont xvfb xdotool libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
