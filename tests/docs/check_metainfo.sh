#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the software centres' metainfo as they read it: appstreamcli's validator (without the
# network, which would fetch the screenshots) passes it with no remark, pedantic ones included,
# and the newest release it names is this build's version. One remark is allowed: AppStream 0.16
# (Debian 12) does not know the <developer> element that 1.0 (Debian 13) asks for in place of
# <developer_name>, and says so as information.
# Usage: check_metainfo.sh METAINFO VERSION
set -eu
file=$1
version=$2
out=$(appstreamcli validate --no-net --pedantic --no-color "$file" 2>&1) || {
  echo "$out"
  exit 1
}
case "$out" in
  *"Validation was successful"*) ;;
  *) echo "$out"; exit 1 ;;
esac
if echo "$out" | grep -E '^(E|W|I|P):' | grep -v -E '^I: [^ ]+:[0-9]+: unknown-tag developer$'; then
  echo "appstreamcli: the metainfo has remarks"
  exit 1
fi
first=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$file" | head -n 1)
[ "$first" = "$version" ] || { echo "the newest release is $first, the build is $version"; exit 1; }
echo "$file: valid, release $version"
