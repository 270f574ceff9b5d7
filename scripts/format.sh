#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C and C++ file of the tree with clang-format (.clang-format), or with --check
# lists the files that are not formatted and fails when there is any. Build folders and files
# git does not track are left out.
#
#   scripts/format.sh           format in place
#   scripts/format.sh --check   check only (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "format: ${#bad[@]} of ${#files[@]} files are not formatted (scripts/format.sh formats them):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "format: all ${#files[@]} files formatted"
else
  clang-format -i "${files[@]}"
fi
