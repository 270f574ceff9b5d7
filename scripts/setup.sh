#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a profile needs, when missing. As root it runs apt-get (and
# waits for the package lock while another apt-get or dpkg holds it, a few minutes at most);
# otherwise it prints the command to run.
#
# Usage: scripts/setup.sh [PROFILE]
#   play  what the game's build needs (`make play`): the compiler, CMake, Ninja and the
#         libraries the game and the demo set's tool are built with
#   test  (the default) everything `make test`, `make asan`, `make fuzz`, `make bench` and
#         `make tidy` need: play's packages, the test tools, the sanitizers, the linters
#   deb   test's packages and what `make deb` and `make deb-test` need as well
#   release  deb's packages and what `make screenshots`, `make dist-test` and `make matrix` need
# Each profile has its own list below: add a package to the list of the profile that needs it.
set -euo pipefail

profile=${1:-test}

# The game's build. SDL2, Xlib, FreeType, zlib and ALSA are loaded at run time, but the window's,
# its fonts' and the speaker's code is compiled against their headers; the tool (zunktriv-lib,
# with its JSON, CSV and workbook readers) builds the demo set; Python draws the icon at build
# time.
play_packages=(
  cmake ninja-build g++ make pkg-config
  libasound2-dev
  libsdl2-dev libx11-dev libfreetype-dev zlib1g-dev
  libcli11-dev nlohmann-json3-dev libzip-dev libexpat1-dev
  python3-minimal
)

# Everything for the tests, the benchmarks, the fuzz targets and the linters (play's as well).
packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libvterm-dev
  libasound2-dev alsa-utils sox
  libcli11-dev nlohmann-json3-dev
  libzip-dev libexpat1-dev
  libreoffice-calc-nogui libreoffice-base-drivers
  shapelib libshp-dev python3 python3-dbfread
  clang libclang-rt-dev clang-format clang-tidy
  libncurses-dev
  strace
  groff-base man-db
  console-setup-linux kbd locales
  libsdl2-dev unifont xvfb xdotool libx11-dev libxtst-dev
  # The window: the VGA font and its reader (FreeType), compressed console fonts (zlib), a
  # window manager and xkill for its tests.
  fonts-pc libfreetype-dev zlib1g-dev openbox x11-utils
  # The browser page (make web) and its tests: Emscripten, and headless Chromium over DevTools.
  emscripten node-acorn chromium python3-websocket
  # The release's checks: the desktop entry, the metainfo and the package (lintian).
  desktop-file-utils appstream dpkg-dev file lintian
)

# cpack's DEB generator finds the programs with file(1) and their dependencies with
# dpkg-shlibdeps (dpkg-dev); the package test makes a Debian root with debootstrap and plays the
# game there in tmux.
deb_packages=(dpkg-dev file lintian debootstrap tmux)

# The README's pictures are taken with xterm, xwd (x11-apps), ImageMagick and optipng under Xvfb.
release_packages=(xterm x11-apps imagemagick optipng)

case "$profile" in
  play) wanted=("${play_packages[@]}") ;;
  test) wanted=("${play_packages[@]}" "${packages[@]}") ;;
  deb) wanted=("${play_packages[@]}" "${packages[@]}" "${deb_packages[@]}") ;;
  release)
    wanted=("${play_packages[@]}" "${packages[@]}" "${deb_packages[@]}" "${release_packages[@]}")
    ;;
  *)
    echo "setup: no profile named '$profile' (play, test, deb or release)" >&2
    exit 64
    ;;
esac

# How long apt-get waits for the package lock that another apt-get or dpkg holds, in seconds.
lock_wait=${ZT_SETUP_LOCK_WAIT:-300}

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

# Whether a process holds one of the package system's locks (fcntl locks, which apt and dpkg
# take on these files): checked with Perl, which every Debian system has.
package_lock_held() {
  perl -e '
    use Fcntl qw(F_SETLK F_WRLCK SEEK_SET O_RDWR);
    for my $file (@ARGV) {
      sysopen(my $fh, $file, O_RDWR) or next;
      # struct flock: l_type, l_whence (shorts), l_start, l_len (off_t), l_pid (pid_t).
      my $lock = pack("s s x![q] q q i x![q]", F_WRLCK, SEEK_SET, 0, 0, 0);
      exit 0 if !fcntl($fh, F_SETLK, $lock) && ($!{EAGAIN} || $!{EACCES});
    }
    exit 1;' /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
    /var/cache/apt/archives/lock 2>/dev/null
}

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The locale is only for the tests.
locale_if_testing() {
  if [ "$profile" != play ]; then generate_latin1_locale; fi
}

if [ ${#missing[@]} -eq 0 ]; then
  locale_if_testing
  exit 0
fi

mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
if [ "$(id -u)" -eq 0 ]; then
  echo "setup ($profile): installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get or dpkg (an unattended upgrade, another terminal) may hold the package lock:
  # wait for it rather than fail, and say so. apt-get waits for the dpkg lock itself
  # (DPkg::Lock::Timeout); the package lists' lock of `apt-get update` is waited for here.
  lock=(-o "DPkg::Lock::Timeout=$lock_wait")
  deadline=$((SECONDS + lock_wait))
  said=0
  until ! package_lock_held && apt-get "${lock[@]}" update -qq; do
    if ! package_lock_held; then
      echo "setup: apt-get update failed" >&2
      exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "setup: the package lock is still held after $((lock_wait / 60)) minutes; run" \
        "scripts/setup.sh $profile again once the other apt-get or dpkg is done" >&2
      exit 1
    fi
    if [ $said -eq 0 ]; then
      echo "setup: another apt-get or dpkg holds the package lock; waiting for it (at most" \
        "$((lock_wait / 60)) minutes)"
      said=1
    fi
    sleep 2
  done
  apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  locale_if_testing
else
  echo "setup: these Debian packages are missing: ${missing[*]}" >&2
  echo "setup: install them with:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
