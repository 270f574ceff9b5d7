#!/usr/bin/env bash
# Starts the game on the demo question set, in the player's own data directory, so that the
# build tree is never written to. The demo file is copied there on the first run only.
set -euo pipefail
bin=$(cd "$1" && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}/zunktriv"
mkdir -p "$data"
if [ ! -e "$data/ZUNKTRIV.dat" ]; then
  if [ ! -e "$bin/../data/ZUNKTRIV.dat" ]; then
    echo "play: the demo question set was not built" >&2
    exit 1
  fi
  cp "$bin/../data/ZUNKTRIV.dat" "$data/ZUNKTRIV.dat"
fi
if [ ! -x "$bin/zunktriv" ]; then
  echo "play: the game is not built yet" >&2
  exit 1
fi
cd "$data"
exec "$bin/zunktriv"
