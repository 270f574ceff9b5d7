#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package from the build in BUILD_DIR (configured with the `deb` preset) and
# checks it: lintian at its default level must find nothing (no error, no warning, no
# information tag; an intended exception is in packaging/lintian-overrides), and the package's
# version must be the one the game gives for --version.
#
# Usage: scripts/deb.sh [BUILD_DIR]   (default: build-deb of this source tree)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build-deb}" && pwd)

rm -f "$build"/zunktriv_*.deb
(cd "$build" && cpack -G DEB >/dev/null) || {
  echo "deb: cpack failed; its log is in $build/_CPack_Packages" >&2
  exit 1
}
deb=$(ls "$build"/zunktriv_*.deb)
echo "deb: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Section
version=$(dpkg-deb --field "$deb" Version)
game_version=$("$build/bin/zunktriv" --version)
[ "$game_version" = "zunktriv $version" ] ||
  { echo "deb: the package is version $version, the game says \"$game_version\"" >&2; exit 1; }
lintian --fail-on error,warning,info --info --no-tag-display-limit "$deb"
echo "deb: lintian found nothing to report (version $version)"
