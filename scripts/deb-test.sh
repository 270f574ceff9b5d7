#!/usr/bin/env bash
# Installs the Debian package of BUILD_DIR in a clean Debian 12 root and plays it there, as a new
# player would: `apt-get install ./zunktriv_*.deb` in a root made by
# `debootstrap --variant=minbase bookworm` (so none of the build dependencies are there), then the
# game in a pseudo-terminal of 80x25 (tmux, outside the root) from an empty folder, and the tool
# on the player's copy. Prints each screen it waited for. Needs root and a Debian mirror.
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

found=$(in_root dpkg-query -W -f='${Package} ' cmake g++ ninja-build libasound2-dev 2>/dev/null || true)
echo "deb-test: build dependencies in the root: ${found:-none}"
cp "$deb" "$root/tmp/"
in_root sh -c 'apt-get update -qq && cd /tmp && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq -o Dpkg::Use-Pty=0 ./'"$(basename "$deb")"' >/dev/null 2>&1' ||
  { echo "deb-test: apt-get install failed" >&2; exit 1; }
echo "deb-test: installed $(in_root dpkg-query -W -f='${Package} ${Version}' zunktriv)"
in_root dpkg -L zunktriv | grep -E '/(games|bin)/|\.dat$|man' | sed 's/^/  /'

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
echo "deb-test: the package installs and plays in a clean Debian 12 root"
