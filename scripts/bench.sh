#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark of a build directory (the executables named bench_* in <build>/bench/)
# one after another, shows what each prints, and ends with one table of the main figures: the
# "@@|group|measure|result|baseline|ratio|target|met" lines the benchmarks print, sorted by
# group, as a Markdown table. Usage: scripts/bench.sh [build-dir]
set -euo pipefail
build=${1:-build-bench}
dir="$build/bench"
if [ ! -d "$dir" ]; then
  echo "bench: $dir does not exist; build with the \"bench\" preset first (make bench)" >&2
  exit 1
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ *//')
mem=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo 2>/dev/null)
machine="$(nproc) CPUs (${cpu:-unknown model}), ${mem:-unknown} memory, $(uname -sr)"
echo "machine: $machine"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo

shopt -s nullglob
ran=0
status=0
started=$(date +%s)
for exe in "$dir"/bench_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "=== $name ==="
  t0=$(date +%s)
  set +e
  "$exe" | while IFS= read -r line; do
    case $line in
      '@@|'*) printf '%s\n' "$line" >>"$rows" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
  st=${PIPESTATUS[0]}
  set -e
  if [ "$st" -ne 0 ]; then
    echo "bench: $name failed (status $st)" >&2
    status=1
  fi
  echo "($name took $(($(date +%s) - t0)) s)"
  echo
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "bench: no benchmarks in $dir" >&2
  exit 1
fi

echo "=== summary ($machine; $(($(date +%s) - started)) s) ==="
echo
# Stable sort by group, so each benchmark's rows keep their order within a group.
sort -t'|' -k2,2 -s "$rows" | awk -F'|' '
  BEGIN { n = 0; split("Group|Measure|Result|Baseline (same run)|Ratio|Target|Met", head, "|") }
  { n++; for (i = 2; i <= 8; i++) cell[n, i - 1] = $i }
  END {
    for (c = 1; c <= 7; c++) { w[c] = length(head[c]) }
    for (r = 1; r <= n; r++) for (c = 1; c <= 7; c++) if (length(cell[r, c]) > w[c]) w[c] = length(cell[r, c])
    line = "|"; for (c = 1; c <= 7; c++) line = line sprintf(" %-" w[c] "s |", head[c]); print line
    line = "|"; for (c = 1; c <= 7; c++) { d = ""; for (k = 0; k < w[c]; k++) d = d "-"; line = line " " d " |" } print line
    for (r = 1; r <= n; r++) {
      line = "|"; for (c = 1; c <= 7; c++) line = line sprintf(" %-" w[c] "s |", cell[r, c]); print line
    }
  }'
exit "$status"
