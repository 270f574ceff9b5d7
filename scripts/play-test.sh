#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tries `make play` as a new player would on a fresh Debian: the source release unpacked in a
# clean root made by `debootstrap --variant=minbase SUITE`, then `scripts/setup.sh play` (a
# minimal Debian has no make) and `make play` in a pseudo-terminal of 80x25 (tmux, outside the
# root), until the game's category panel shows. Prints what the play profile installed (packages,
# MB downloaded and installed) and the seconds from the start to the first screen. Fails when
# the build needs a package that the play profile does not install. Needs root and a Debian
# mirror.
#
# Usage: scripts/play-test.sh [DIST_DIR [SUITE]]   (default: build-dist of this tree, bookworm)
# ZT_DEB_MIRROR: the mirror for debootstrap. JOBS: parallel jobs of the build (default 4).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$(cd "${1:-$here/build-dist}" && pwd)
suite=${2:-bookworm}
# shellcheck source=scripts/debian-root.sh
. "$here/scripts/debian-root.sh"
tarball=$(ls "$dist"/zunktriv-*.tar.gz 2>/dev/null | head -n 1 || true)
[ -n "$tarball" ] || { echo "play-test: no release in $dist; run: make dist" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "play-test: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v tmux >/dev/null || { echo "play-test: no tmux; run: scripts/setup.sh deb" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/zunktriv-play-root.XXXXXX")
session=zt-play-test-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; debian_root_remove "$root"' EXIT
debian_root_make "$suite" "$dist" "$root"
debian_root_mount "$root"
name=$(basename "$tarball" .tar.gz)
mkdir -p "$root/home/player"
tar -xzf "$tarball" -C "$root/home/player"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/player \
    LANG=C.UTF-8 "$@"
}
installed_kb() {
  in_root dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size}\n' |
    awk '$1 == "ii" { kb += $2 } END { print kb }'
}
installed_count() { in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'; }

# debootstrap leaves the packages it fetched in apt's cache: what is there afterwards is what the
# play profile downloaded.
in_root apt-get clean
packages_before=$(installed_count)
kb_before=$(installed_kb)
echo "play-test: $name in a clean $suite root: scripts/setup.sh play && make play"
start=$(date +%s)
tmux new-session -d -s "$session" -x 80 -y 25 \
  "chroot '$root' /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/player \
   LANG=C.UTF-8 TERM=xterm-256color sh -c 'cd /home/player/$name && scripts/setup.sh play && \
   make play JOBS=${JOBS:-4} > /home/player/play.log 2>&1; echo play status \$?; sleep 600'"
# The first screen, within 20 minutes (a slow mirror, a slow machine).
shown=0
for _ in $(seq 6000); do
  if tmux capture-pane -p -t "$session" | grep -q "Select a Category"; then
    shown=1
    break
  fi
  tmux capture-pane -p -t "$session" | grep -q "play status" && break
  sleep 0.2
done
end=$(date +%s)
if [ "$shown" -ne 1 ]; then
  echo "play-test: the game's first screen did not show; the terminal showed:" >&2
  tmux capture-pane -p -t "$session" >&2
  echo "play-test: the end of make play's output:" >&2
  tail -n 30 "$root/home/player/play.log" >&2 || true
  exit 1
fi
tmux capture-pane -p -t "$session" | sed 's/^/  | /'
tmux send-keys -t "$session" q  # any key leaves the category panel
packages=$(($(installed_count) - packages_before))
mb=$((($(installed_kb) - kb_before + 512) / 1024))
downloaded=$(du -sm "$root/var/cache/apt/archives" | cut -f1)
echo "play-test: the play profile installed $packages packages, ${downloaded} MB downloaded," \
  "$mb MB installed; the first screen showed $((end - start)) s" \
  "after the start"
