#!/bin/sh
# Checks a manual page as Debian's lintian does: groff with every warning on and man's own
# warnings must say nothing, and no path is left to fill in.
# Usage: check_man_page.sh PAGE
set -eu
page=$1
out=$(groff -ww -z -man -Kutf8 "$page" 2>&1)
[ -z "$out" ] || { echo "groff -ww: $out"; exit 1; }
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$out" ] || { echo "man --warnings: $out"; exit 1; }
if grep -n '@ZT_' "$page"; then
  echo "a path was not filled in"
  exit 1
fi
echo "$page: no warnings"
