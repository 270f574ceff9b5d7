#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the browser page into build-web/ with Debian's Emscripten: index.html with zunktriv.js
# and zunktriv.wasm, and the single-file zunktriv.html. Its argument is the host build's folder
# of web assets (the glyph table, the demo set, the font's notice), which `make web` builds
# first. The tree is locked while it builds, as more than one preset may ask for it at once.
# Usage: scripts/web.sh ASSETS-DIR
set -euo pipefail
assets=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web"
jobs=${JOBS:-4}
# Debian's Emscripten runs its JavaScript tools with node, which finds acorn there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
if [ ! -f "$out/build.ninja" ] || ! grep -qs "ZT_WEB_ASSETS:PATH=$assets\$" "$out/CMakeCache.txt"; then
  emcmake cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZT_WEB_ASSETS="$assets" >/dev/null
fi
cmake --build "$out" -j "$jobs"
