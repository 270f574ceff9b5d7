#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package as `make deb` does, in a build tree of its own below this one, and
# checks it with scripts/deb.sh (lintian at its default level finds nothing; the package's
# version is the game's).
# Usage: check_package.sh SOURCE_DIR WORK_DIR
set -eu
src=$1
work=$2
cmake -S "$src" -B "$work" --preset deb >/dev/null
cmake --build "$work" -j "${JOBS:-$(nproc)}" --target zunktriv zunktriv-lib demo_questions desktop_icon >/dev/null
"$src/scripts/deb.sh" "$work"
