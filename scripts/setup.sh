#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when missing.
# As root it runs apt-get; otherwise it prints the command to run.
# With the argument `deb` it installs what `make deb` and `make deb-test` need as well.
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
  groff-base man-db
  console-setup-linux kbd locales
  libsdl2-dev unifont xvfb xdotool libx11-dev libxtst-dev
  # The release's checks: the desktop entry, the metainfo and the package (lintian).
  desktop-file-utils appstream dpkg-dev file lintian
)
if [ "${1:-}" = deb ]; then
  # cpack's DEB generator finds the programs with file(1) and their dependencies with
  # dpkg-shlibdeps (dpkg-dev); the package test makes a Debian root with debootstrap and plays
  # the game there in tmux.
  packages+=(dpkg-dev file lintian debootstrap tmux)
fi

# An 8-bit locale for the tests of a terminal that is not UTF-8 (the game reads the locale's
# character set; a locale that is not generated is still known by its name).
latin1_locale() {
  locale -a 2>/dev/null | grep -qix 'en_US.iso88591'
}
generate_latin1_locale() {
  if latin1_locale || [ "$(id -u)" -ne 0 ] || [ ! -f /etc/locale.gen ]; then return 0; fi
  echo "setup: generating the en_US.ISO-8859-1 locale"
  grep -q '^en_US ISO-8859-1' /etc/locale.gen || echo 'en_US ISO-8859-1' >>/etc/locale.gen
  locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  generate_latin1_locale
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  generate_latin1_locale
else
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
