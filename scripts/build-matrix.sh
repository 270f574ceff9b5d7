#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs and libraries with GCC and with Clang, at -O2 and at -O3, warnings as errors,
# so that no compiler or optimisation level finds a warning in our code that the default build
# does not (GCC's flow-based warnings such as -Wrestrict and -Wstringop-overflow appear only at
# some levels). The tests are built by the default preset; this builds what is shipped.
#
# Usage: scripts/build-matrix.sh [BUILD_ROOT]   (default: build-matrix of this source tree)
# JOBS: parallel build jobs (default: the number of CPUs).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${1:-$here/build-matrix}
mkdir -p "$root"
root=$(cd "$root" && pwd)
jobs=${JOBS:-$(nproc)}

failed=()
for compiler in gcc clang; do
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
  esac
  for level in O2 O3; do
    dir=$root/$compiler-$level
    echo "build-matrix: $compiler -$level"
    if cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx \
        "-DCMAKE_C_FLAGS_RELEASE=-$level -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-$level -DNDEBUG" \
        -DZT_TESTS=OFF -DZT_WERROR=ON >"$dir.log" 2>&1 &&
      cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1; then
      echo "build-matrix: $compiler -$level: no warning"
    else
      echo "build-matrix: $compiler -$level FAILED; the end of $dir.log:" >&2
      tail -n 40 "$dir.log" >&2
      failed+=("$compiler -$level")
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "build-matrix: failed: ${failed[*]}" >&2
  exit 1
fi
echo "build-matrix: GCC and Clang at -O2 and -O3 built with warnings as errors"
