#!/usr/bin/env bash
# Makes the Debian package from the build in BUILD_DIR (configured with the `deb` preset) and
# checks it with lintian: any error fails, warnings are shown.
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
# lintian ends with a non-zero status on errors; --fail-on error says so whatever its defaults.
lintian --fail-on error --info --no-tag-display-limit "$deb"
echo "deb: lintian found no error"
