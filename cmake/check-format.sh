#!/bin/sh
# check-format.sh [--fix] [ROOT]: every C++ file of the repository (not build/) against
# clang-format-14 and the repository's .clang-format. Prints each file that differs and ends
# with status 1 when there is one; --fix rewrites them in place instead.
set -eu
fix=no
if [ "${1:-}" = --fix ]; then fix=yes; shift; fi
root=${1:-$(dirname "$0")/..}
cd "$root"
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || { echo "check-format: $format: not found" >&2; exit 2; }
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find . -path ./build -prune -o -path ./.git -prune -o -path ./tests/web/node_modules -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print |
  sed 's|^\./||' | LC_ALL=C sort >"$list"
if [ "$fix" = yes ]; then
  xargs -r "$format" -i --style=file <"$list"
  exit 0
fi
differ=$(while read -r f; do
  "$format" --style=file "$f" | cmp -s - "$f" || echo "$f"
done <"$list")
if [ -n "$differ" ]; then
  echo "Not formatted as .clang-format says (./dev format fixes them):"
  echo "$differ" | sed 's/^/  /'
  exit 1
fi
