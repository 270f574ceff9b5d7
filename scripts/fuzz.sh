#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for FUZZ_SECONDS seconds (default 60) on a copy of its seed corpus
# and its kept findings, in a temporary directory, so that a run never writes into the source
# tree. Prints the executions of each target and exits non-zero when any target found a crash;
# crashing inputs are kept in build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [TARGET...]      all targets when none are named
#   ZT_CLANG_TIDY=ON scripts/fuzz.sh  the fuzz targets' own sources checked by clang-tidy as they build
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2; exit 2 ;;
esac

# The targets and their options; a target's input size limit keeps runs fast without cutting
# its seeds.
declare -A max_len=(
  [fuzz_dbf]=4096
  [fuzz_keys]=1024
  [fuzz_colour]=256
  [fuzz_csv]=4096
  [fuzz_opentdb]=8192
  [fuzz_workbook]=8192
  [fuzz_game]=4096
)
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_TESTS=OFF -DZT_FUZZ=ON \
  -DZT_CLANG_TIDY="${ZT_CLANG_TIDY:-OFF}" >/dev/null

# The targets this tree has (the importers' only when the tool is built).
mapfile -t all_targets < "$build/fuzz/targets.txt"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " == *" $t "* ]]; then
    echo "fuzz: no target $t (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done
cmake --build "$build" --target "${targets[@]}" -j "${JOBS:-$(nproc)}"

work="$(mktemp -d "${TMPDIR:-/tmp}/zt-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
summary=()
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"
  artifacts="$work/$t/artifacts"
  mkdir -p "$corpus" "$artifacts"
  # Seeds and kept findings together: a finding that comes back shows at once.
  for dir in "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t"; do
    [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$corpus/" \;
  done
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -max_len="${max_len[$t]:-4096}" -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/$t.dict" ] && options+=(-dict="$root/fuzz/$t.dict")
  echo "fuzz: $t for ${seconds} s"
  log="$work/$t/log"
  status=0
  "$build/fuzz/$t" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    kept="$build/findings/$t"
    mkdir -p "$kept"
    cp "$artifacts"/* "$kept/" 2>/dev/null || true
    grep -E 'ERROR|check failed|SUMMARY|runtime error' "$log" | head -n 20 >&2 || true
    tail -n 40 "$log" >&2
    echo "fuzz: $t FAILED (exit $status); inputs kept in $kept" >&2
    summary+=("$(printf '%-14s %12s executions  FAILED' "$t" "${execs:-?}")")
  else
    summary+=("$(printf '%-14s %12s executions  ok' "$t" "${execs:-?}")")
  fi
done

echo "fuzz: ${seconds} s per target"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; add each kept input to fuzz/regressions/<target>/ with its fix" >&2
  exit 1
fi
