#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the source release in a clean Debian root, as someone who downloaded it would, and runs
# `make test` there: the project's own setup script installs every package from the Debian mirror
# (nothing else is fetched), and no git is installed. Needs root and a Debian mirror.
#
# Usage: scripts/dist-test.sh [DIST_DIR [SUITE]]   (default: build-dist of this tree, bookworm)
# ZT_DEB_MIRROR: the mirror for debootstrap. JOBS: parallel jobs of the build and the tests.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dist=$(cd "${1:-$here/build-dist}" && pwd)
suite=${2:-bookworm}
# shellcheck source=scripts/debian-root.sh
. "$here/scripts/debian-root.sh"
tarball=$(ls "$dist"/zunktriv-*.tar.gz 2>/dev/null | head -n 1 || true)
[ -n "$tarball" ] || { echo "dist-test: no release in $dist; run: make dist" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "dist-test: needs root (debootstrap, chroot)" >&2; exit 1; }
(cd "$dist" && sha256sum -c --quiet "$(basename "$tarball").sha256") ||
  { echo "dist-test: the tarball does not match its .sha256" >&2; exit 1; }

# The root lives outside the source tree: it has /dev and /proc mounted while the test runs.
root=$(mktemp -d "${TMPDIR:-/var/tmp}/zunktriv-$suite-root.XXXXXX")
trap 'debian_root_remove "$root"' EXIT
debian_root_make "$suite" "$dist" "$root"
debian_root_mount "$root"
name=$(basename "$tarball" .tar.gz)

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 \
    CI=true "$@"
}
echo "dist-test: unpacking $name in a clean $suite root"
tar -xzf "$tarball" -C "$root/usr/src"
in_root sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends make >/dev/null'
if in_root sh -c 'command -v git' >/dev/null; then
  echo "dist-test: git is in the root; the release must build without it" >&2
  exit 1
fi
start=$(date +%s)
in_root sh -c "cd /usr/src/$name && make test JOBS=${JOBS:-$(nproc)} </dev/null" ||
  { echo "dist-test: make test failed in the unpacked release" >&2; exit 1; }
echo "dist-test: make test passed in the unpacked $name on $suite in $(($(date +%s) - start)) s"
