#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the game built in BIN_DIR. The game itself finds its question file: ZUNKTRIV.dat in the
# working directory, else the player's own copy, which it makes from the build tree's demo set on
# the first run (and says where); the build tree is never written to.
#
# Usage: scripts/play.sh [BIN_DIR] [ARGUMENTS...]   (default: build/bin of this source tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin_dir=${1:-$here/build/bin}
[ $# -gt 0 ] && shift
if [ ! -x "$bin_dir/zunktriv" ]; then
  echo "play: the game is not built yet (no $bin_dir/zunktriv); run: make play" >&2
  exit 1
fi
exec "$bin_dir/zunktriv" "$@"
