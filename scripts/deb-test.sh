#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian package of BUILD_DIR in a clean Debian 12 root and plays it there, as a new
# player would, in a root made by `debootstrap --variant=minbase bookworm` (so none of the build
# dependencies are there). In order, each step a function below:
#   what_recommends_add   what `apt-get install ./zunktriv_*.deb` would pull in with the
#                         recommended packages (apt's default), simulated: packages and MB
#   install_hard_closure  the package with its hard dependencies only (--no-install-recommends):
#                         packages and MB, and none of a desktop's libraries among them
#   play_a_game           the game in a pseudo-terminal of 80x25 (tmux, outside the root) from an
#                         empty folder, and the tool on the player's copy
#   window_without_sdl    --window without SDL2 installed: the package to install, status 69
#   man_pages_render      with man-db installed, both manual pages render
#   purge_leaves_nothing  apt-get purge removes every file of the package
# Prints each screen it waited for and the figures. Needs root and a Debian mirror.
#
# Usage: scripts/deb-test.sh [BUILD_DIR]   (default: build-deb of this source tree)
# ZT_DEB_BASE: where the pristine debootstrap root is kept between runs (default
# BUILD_DIR/debian12-base); each run plays in a fresh copy of it. ZT_DEB_MIRROR: the mirror for
# debootstrap (default: debootstrap's own).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build-deb}" && pwd)
deb=$(ls "$build"/zunktriv_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$deb" ] || { echo "deb-test: no package in $build; run: make deb" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "deb-test: needs root (debootstrap, chroot)" >&2; exit 1; }
for tool in debootstrap tmux chroot; do
  command -v "$tool" >/dev/null || { echo "deb-test: no $tool; run: scripts/setup.sh deb" >&2; exit 1; }
done

base=${ZT_DEB_BASE:-$build/debian12-base}
if [ ! -e "$base/.zt-complete" ]; then
  rm -rf -- "$base"
  echo "deb-test: debootstrap --variant=minbase bookworm $base"
  debootstrap --variant=minbase bookworm "$base" ${ZT_DEB_MIRROR:+"$ZT_DEB_MIRROR"} >/dev/null
  touch "$base/.zt-complete"
fi

root=$(mktemp -d "$build/debian12-root.XXXXXX")
session=zt-deb-test-$$
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf -- "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
rm -f "$root/.zt-complete"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/games:/usr/bin:/bin LANG=C.UTF-8 "$@"; }

fail() {
  echo "deb-test: $*" >&2
  exit 1
}
installed_packages() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
# The sum of the Installed-Size fields of the packages named on standard input, in MB.
installed_mb() {
  local kb=0 size
  while read -r p; do
    size=$(in_root dpkg-query -W -f='${Installed-Size}' "$p" 2>/dev/null || echo 0)
    kb=$((kb + ${size:-0}))
  done
  echo $(((kb + 512) / 1024))
}
# What the game in a terminal does without: the window's libraries and fonts and the sound
# library (each loaded only when used, so only recommended), and what a desktop brings with them.
not_for_the_terminal='^(libsdl2-[0-9.-]+|libx11-6|libwayland-client0|libpulse0|dbus|libdbus-1-3|libicu[0-9]+|unifont|fonts-pc|libfreetype6|libasound2)$'

found=$(in_root dpkg-query -W -f='${Package} ' cmake g++ ninja-build libasound2-dev 2>/dev/null || true)
echo "deb-test: build dependencies in the root: ${found:-none}"
cp "$deb" "$root/tmp/"
deb_in_root=/tmp/$(basename "$deb")
in_root apt-get update -qq || fail "apt-get update failed"

what_recommends_add() {
  local simulated count mb=0 size
  simulated=$(in_root apt-get install -s "$deb_in_root" 2>/dev/null | awk '/^Inst / { print $2 }') ||
    fail "apt-get install -s failed"
  count=$(echo "$simulated" | grep -vcx zunktriv || true)
  for p in $simulated; do
    [ "$p" != zunktriv ] || continue
    size=$(in_root apt-cache show --no-all-versions "$p" 2>/dev/null |
      awk '/^Installed-Size:/ { print $2; exit }' || true)
    mb=$((mb + ${size:-0}))
  done
  echo "deb-test: with its recommended packages (apt's default) the package would add $count" \
    "packages, $(((mb + 512) / 1024)) MB installed:"
  echo "$simulated" | grep -vx zunktriv | tr '\n' ' ' | fold -s -w 96 | sed 's/^/  /'
  echo
}

install_hard_closure() {
  local before after added
  before=$(installed_packages)
  in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends $deb_in_root >/dev/null 2>&1" || fail "apt-get install failed"
  after=$(installed_packages)
  added=$(comm -13 <(echo "$before") <(echo "$after") | grep -vx zunktriv || true)
  echo "deb-test: installed $(in_root dpkg-query -W -f='${Package} ${Version}' zunktriv)," \
    "$(in_root dpkg-query -W -f='${Installed-Size}' zunktriv) KB, with its hard dependencies:" \
    "$(echo "$added" | grep -c . || true) packages, $(echo "$added" | installed_mb) MB installed"
  echo "$added" | tr '\n' ' ' | fold -s -w 96 | sed 's/^/  /'
  echo
  local desktop
  desktop=$(echo "$added" | grep -E "$not_for_the_terminal" || true)
  [ -z "$desktop" ] || fail "the terminal game's dependencies pull in: $desktop"
  echo "deb-test: "Depends: $(in_root dpkg-query -W -f='${Depends}' zunktriv)
  echo "deb-test: "Recommends: $(in_root dpkg-query -W -f='${Recommends}' zunktriv)
  in_root dpkg -L zunktriv | grep -E '/(games|bin)/|\.dat$|man' | sed 's/^/  /'
}

what_recommends_add
install_hard_closure

screen() { tmux capture-pane -p -t "$session"; }
# Waits up to 20 s for TEXT on the screen, then prints the screen.
wait_for() {
  for _ in $(seq 200); do
    if screen | grep -qF -- "$1"; then
      echo "deb-test: the screen showed \"$1\":"
      screen | sed 's/^/  | /'
      return 0
    fi
    sleep 0.1
  done
  echo "deb-test: \"$1\" did not show; the screen was:" >&2
  screen >&2
  return 1
}

play_a_game() {
  # The player's home inside the Debian root, where the game makes its copy of the demo set.
  player_home=/home/player
  in_root mkdir -p "$player_home"
  player_copy="$player_home/.local/share/zunktriv/ZUNKTRIV.dat"

  tmux new-session -d -s "$session" -x 80 -y 25 \
    "chroot '$root' /usr/bin/env -i PATH=/usr/games:/usr/bin:/bin HOME=$player_home LANG=C.UTF-8 \
     TERM=xterm-256color sh -c 'mkdir /tmp/empty && cd /tmp/empty && zunktriv; \
     echo game status \$?; sleep 600'"
  wait_for "Select a Category"
  tmux send-keys -t "$session" Enter
  wait_for "to make Selection"
  tmux send-keys -t "$session" Enter
  wait_for "Space to continue"
  tmux send-keys -t "$session" Space
  wait_for "to make Selection"
  tmux send-keys -t "$session" Escape
  wait_for "correctly"
  tmux send-keys -t "$session" q
  wait_for "game status"
  screen | grep -q "game status 0" || { echo "deb-test: the game did not end with status 0" >&2; exit 1; }
  screen | grep -q "your question file is $player_copy" ||
    { echo "deb-test: the game did not say where the player's copy is" >&2; exit 1; }

  echo "deb-test: zunktriv-lib stats on the player's copy:"
  in_root zunktriv-lib stats "$player_copy" | sed 's/^/  /'
}

# --window where SDL2 is not installed (the hard dependencies leave it out, and its other
# recommended packages too): one line that says which package to install, and status 69. Then
# with the window's font and FreeType installed, SDL2 alone missing: the line names SDL2's package.
window_without_sdl() {
  local out status=0
  run_window() {
    status=0
    out=$(in_root env DISPLAY=:98 HOME=/home/player zunktriv --window 2>&1) || status=$?
  }
  run_window
  echo "deb-test: zunktriv --window with none of the window's packages: status $status: $out"
  [ "$status" -eq 69 ] || fail "--window without SDL2 ended with status $status, not 69"
  echo "$out" | grep -q "install" || fail "--window without SDL2 did not say what to install"
  in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends fonts-pc libfreetype6 >/dev/null 2>&1' ||
    fail "fonts-pc and libfreetype6 did not install"
  run_window
  echo "deb-test: zunktriv --window with the font but without SDL2: status $status: $out"
  [ "$status" -eq 69 ] || fail "--window without SDL2 ended with status $status, not 69"
  echo "$out" | grep -q 'libsdl2-2.0-0' || fail "--window without SDL2 did not name libsdl2-2.0-0"
  [ "$(echo "$out" | wc -l)" -eq 1 ] || fail "--window without SDL2 said more than one line"
}

# Both manual pages render with man-db, as a player reads them.
man_pages_render() {
  in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    --no-install-recommends man-db >/dev/null 2>&1' || fail "man-db did not install"
  local page text
  for page in "6 zunktriv" "1 zunktriv-lib"; do
    # shellcheck disable=SC2086 # the section and the name are two words
    text=$(in_root env MANWIDTH=80 man $page 2>&1) || fail "man $page failed: $text"
    echo "$text" | grep -q "^NAME" || fail "man $page shows no NAME section: $text"
    echo "deb-test: man $page renders ($(echo "$text" | wc -l) lines); it begins:"
    echo "$text" | sed -n '1,8p' | sed 's/^/  | /'
  done
}

# apt-get purge removes every file and folder of the package; what remains of the game is only
# what the player made (the player's copy in their home) and man's own cache of the pages it
# showed (/var/cache/man, man-db's, which it sweeps itself).
purge_leaves_nothing() {
  local files left
  files=$(in_root dpkg -L zunktriv)
  in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o Dpkg::Use-Pty=0 zunktriv \
    >/dev/null 2>&1' || fail "apt-get purge failed"
  left=$(while read -r f; do
    # Folders of the system (/usr/share/man/man6, say) stay; ours must go.
    if [ -e "$root$f" ] && { [ ! -d "$root$f" ] || [[ $f == *zunktriv* ]]; }; then echo "$f"; fi
  done <<<"$files")
  left+=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./home -o -path ./tmp -o \
    -path ./var/cache/man \) -prune -o -iname '*zunktriv*' -print | sed 's/^\.//')
  [ -z "$left" ] || fail "purge left: $left"
  in_root dpkg-query -W zunktriv >/dev/null 2>&1 && fail "dpkg still knows the package"
  echo "deb-test: apt-get purge removed all $(echo "$files" | wc -l) paths of the package"
}

play_a_game
window_without_sdl
man_pages_render
purge_leaves_nothing
echo "deb-test: the package installs, plays, documents itself and purges in a clean Debian 12 root"
