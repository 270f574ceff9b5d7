#!/usr/bin/env bash
# Runs every benchmark of a build directory (the executables named bench_* in <build>/bench/)
# one after another and prints their tables. Usage: scripts/bench.sh [build-dir]
set -euo pipefail
build=${1:-build-bench}
dir="$build/bench"
if [ ! -d "$dir" ]; then
  echo "bench: $dir does not exist; build with the \"bench\" preset first (make bench)" >&2
  exit 1
fi
shopt -s nullglob
ran=0
status=0
for exe in "$dir"/bench_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe")
  echo "=== $name ==="
  if ! "$exe"; then
    echo "bench: $name failed" >&2
    status=1
  fi
  echo
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "bench: no benchmarks in $dir" >&2
  exit 1
fi
exit "$status"
