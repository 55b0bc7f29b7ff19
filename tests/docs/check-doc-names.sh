#!/usr/bin/env bash
# Fails when a name in backticks in a document no longer exists in the code, so
# the map of the tree cannot drift from it: a path must exist (a bare file or
# folder name somewhere in the tree), every identifier of any other span must
# appear in the product code outside comments. Fenced blocks are not read.
# Usage: check-doc-names.sh REPO_ROOT DOC...
set -uo pipefail
root=$1
shift
cd "$root" || exit 2

code_dirs=(src libs include client tools examples)
identifiers=$(mktemp)
trap 'rm -f "$identifiers"' EXIT
find "${code_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name CMakeLists.txt \) -print0 |
  xargs -0 sed -e 's://.*$::' -e 's:#.*$::' | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u >"$identifiers"

path_exists() {
  local path=${1%/}
  [ -e "$path" ] && return 0
  [ -n "$(find . -path ./build -prune -o -path ./.git -prune -o -path "*/$path" -print -quit)" ]
}

missing=0
for doc in "$@"; do
  while IFS= read -r span; do
    if [[ $span == */* || $span =~ \.(cpp|h|c|md|json|txt)$ ]]; then
      path_exists "$span" || { echo "$doc: \`$span\`: no such file or folder"; missing=1; }
      continue
    fi
    for word in $(grep -oE '[A-Za-z_][A-Za-z0-9_]*' <<<"$span"); do
      grep -qx "$word" "$identifiers" || { echo "$doc: \`$span\`: no '$word' in the code"; missing=1; }
    done
  done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$doc" | grep -oE '`[^`]+`' | tr -d '`' | sort -u)
done
exit $missing
