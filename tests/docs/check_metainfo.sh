#!/bin/sh
# Checks the software centres' metainfo as they read it: appstreamcli's validator (without the
# network, which would fetch the screenshots) says nothing beyond "passed", and the newest release
# it names is this build's version.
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
if echo "$out" | grep -E '^(E|W|I|P):'; then
  echo "appstreamcli: the metainfo has remarks"
  exit 1
fi
first=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$file" | head -n 1)
[ "$first" = "$version" ] || { echo "the newest release is $first, the build is $version"; exit 1; }
echo "$file: valid, release $version"
