#!/usr/bin/env bash
# Starts the game on the demo question set, in the player's own data directory, so that the
# build tree is never written to. The demo file is copied there on the first run only; after
# that the player's copy (with its marks of the questions already asked) is played.
#
# Usage: scripts/play.sh [BIN_DIR]   (default: build/bin of this source tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin_dir=${1:-$here/build/bin}
if [ ! -x "$bin_dir/zunktriv" ]; then
  echo "play: the game is not built yet (no $bin_dir/zunktriv); run: make play" >&2
  exit 1
fi
bin=$(cd "$bin_dir" && pwd)
demo="$bin/../data/ZUNKTRIV.dat"

# XDG_DATA_HOME counts only when it is an absolute path.
if [ -n "${XDG_DATA_HOME:-}" ] && [ "${XDG_DATA_HOME#/}" != "$XDG_DATA_HOME" ]; then
  data_home=$XDG_DATA_HOME
elif [ -n "${HOME:-}" ]; then
  data_home=$HOME/.local/share
else
  echo "play: neither XDG_DATA_HOME nor HOME is set: no place for the question file" >&2
  exit 1
fi
data="$data_home/zunktriv"
mkdir -p -- "$data"

if [ ! -e "$data/ZUNKTRIV.dat" ]; then
  if [ ! -f "$demo" ]; then
    echo "play: the demo question set was not built (no $demo)" >&2
    exit 1
  fi
  # Copied under another name first, so that an interrupted copy never looks like a question file.
  tmp=$(mktemp "$data/.ZUNKTRIV.dat.XXXXXX")
  trap 'rm -f -- "$tmp"' EXIT
  cp -- "$demo" "$tmp"
  chmod 0644 -- "$tmp"
  mv -- "$tmp" "$data/ZUNKTRIV.dat"
  trap - EXIT
  echo "play: your question file is $data/ZUNKTRIV.dat"
fi

cd -- "$data"
exec "$bin/zunktriv"
