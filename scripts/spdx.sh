#!/usr/bin/env bash
# Every source file of the project names its licence in its first comment, as the line
# "SPDX-License-Identifier: MIT" in the file's own comment form: C and C++ (.cpp .h .c), JavaScript
# and CSS (// or /* */), shell, Python, CMake and Makefiles (#, after a #! line), HTML and XML
# (<!-- -->, after an <?xml?> or <!doctype> line), manual pages (.\"). Data, fixtures, JSON and
# prose are not source files and are left alone.
#
# Usage: scripts/spdx.sh          adds the line where it is missing
#        scripts/spdx.sh --check  lists the files without it and fails (make lint runs this)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tag="SPDX-License-Identifier: MIT"
check=false
[ "${1:-}" = --check ] && check=true

comment_of() {
  case "$1" in
    *.cpp | *.h | *.c | *.js) echo "// $tag" ;;
    *.css) echo "/* $tag */" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run | .clang-tidy | \
      .clang-format) echo "# $tag" ;;
    *.html | *.xml | *.xml.in) echo "<!-- $tag -->" ;;
    *.[1-8]) echo ".\\\" $tag" ;;
    *) return 1 ;;
  esac
}

missing=()
while IFS= read -r file; do
  line=$(comment_of "$file") || continue
  [ -f "$file" ] || continue
  head -n 3 "$file" | grep -qF "$tag" && continue
  if $check; then
    missing+=("$file")
    continue
  fi
  first=$(head -n 1 "$file")
  case "$first" in
    '#!'* | '<?xml'* | '<!doctype'* | '<!DOCTYPE'*)
      { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$file"; } >"$file.spdx" ;;
    *) { printf '%s\n' "$line"; cat "$file"; } >"$file.spdx" ;;
  esac
  chmod --reference="$file" "$file.spdx"
  mv "$file.spdx" "$file"
  echo "spdx: $file"
done < <(git ls-files; git ls-files --others --exclude-standard)

if $check && [ ${#missing[@]} -gt 0 ]; then
  echo "spdx: these source files do not name their licence (run scripts/spdx.sh):" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
$check && echo "spdx: every source file names its licence"
exit 0
