#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a manual page as Debian's lintian does: groff with every warning on and man's own
# warnings must say nothing, and no path is left to fill in. And as a reader sees it at 80
# columns: no line has its words spread apart to fill the width (the pages are set ragged right,
# so long paths do not leave wide gaps in the lines before them).
# Usage: check_man_page.sh PAGE
set -eu
page=$1
out=$(groff -ww -z -man -Kutf8 "$page" 2>&1)
[ -z "$out" ] || { echo "groff -ww: $out"; exit 1; }
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$out" ] || { echo "man --warnings: $out"; exit 1; }
# The page as man shows it at 80 columns, and the same page set ragged right (.ad l after .TH):
# any difference is a line whose words were spread apart to fill it.
render() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l -Tutf8 "$1" 2>/dev/null | col -bx
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed '/^\.TH /a .ad l' "$page" >"$work/ragged"
render "$page" >"$work/as-is.txt"
render "$work/ragged" >"$work/ragged.txt"
spread=$(diff "$work/as-is.txt" "$work/ragged.txt" | grep '^<' || true)
[ -z "$spread" ] || { echo "words spread apart to fill lines (justified):"; echo "$spread"; exit 1; }
if grep -n '@ZT_' "$page"; then
  echo "a path was not filled in"
  exit 1
fi
echo "$page: no warnings"
