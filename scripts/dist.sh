#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the source release from the committed tree: OUT_DIR/zunktriv-VERSION.tar.gz (every file
# the build, the tests and the documents use, under zunktriv-VERSION/, and nothing built; the
# files .gitattributes marks export-ignore serve git and CI only) and its .sha256, for
# `sha256sum -c`. The same commit always gives the same bytes.
#
# Usage: scripts/dist.sh [OUT_DIR]   (default: build-dist of this source tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/build-dist}
cd "$here"
git rev-parse --verify -q HEAD >/dev/null ||
  { echo "dist: needs a git checkout with a commit (the release is made from it)" >&2; exit 1; }
version=$(sed -n 's/^project(zunktriv VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt's project()" >&2; exit 1; }
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "dist: note: uncommitted changes are not in the release (it is made from HEAD)" >&2
fi

name=zunktriv-$version
mkdir -p "$out"
tarball=$out/$name.tar.gz
# The files' times are the commit's, and gzip -n leaves out a name and a time of its own.
git archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
(cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
echo "dist: $tarball ($(du -k "$tarball" | cut -f1) KiB, $(tar -tzf "$tarball" | grep -vc '/$') files)"
echo "dist: $(cat "$out/$name.tar.gz.sha256")"
