#!/bin/sh
# check-includes.sh [ROOT]: every `#include "..."` of the project's own headers against the
# table in docs/layout.md (a file's folder may include only the folders of its "May include"
# column), SDL's headers only under host/sdl/ and in its own window test, FFmpeg's only under
# host/video/. Prints FILE:LINE: what is wrong for each
# forbidden include and ends with status 1 when there is one.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"
[ -f docs/layout.md ] || { echo "check-includes: docs/layout.md: not found" >&2; exit 2; }

find . -path ./build -prune -o -path ./.git -prune -o -path ./tests/web/node_modules -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | LC_ALL=C sort |
  awk -v table=docs/layout.md '
    # The table: rows "| `folder/` | what | `a/` `b/` ... | links | rules |".
    BEGIN {
      while ((getline line < table) > 0) {
        if (line !~ /^\| `[a-z_\/]+\/` \|/) continue
        n = split(line, cell, "|")
        folder = cell[2]; gsub(/[ `]/, "", folder)
        folders[folder] = 1
        allowed[folder] = " "
        m = split(cell[4], word, " ")
        for (i = 1; i <= m; i++) {
          w = word[i]
          if (w ~ /^`[a-z_\/]+\/`$/) { gsub(/`/, "", w); allowed[folder] = allowed[folder] w " " }
        }
      }
      if (length(folders) == 0) { print "check-includes: no folder table in " table > "/dev/stderr"; exit 2 }
      bad = 0
    }
    # The longest folder of the table that path starts with, or "".
    function folder_of(path,    f, best) {
      best = ""
      for (f in folders) if (index(path, f) == 1 && length(f) > length(best)) best = f
      return best
    }
    {
      file = $0
      from = folder_of(file)
      lineno = 0
      while ((getline line < file) > 0) {
        lineno++
        if (line ~ /^[ \t]*#[ \t]*include[ \t]*<SDL/ && from != "host/sdl/" &&
            file != "tests/host_window_test.cpp") {
          print file ":" lineno ": SDL is included only under host/sdl/ (and in its window test)"
          bad = 1
        }
        if (line ~ /^[ \t]*#[ \t]*include[ \t]*<lib(av|sw)[a-z]*\// && from != "host/video/") {
          print file ":" lineno ": FFmpeg is included only under host/video/"
          bad = 1
        }
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        inc = line
        sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", inc)
        sub(/".*/, "", inc)
        to = folder_of(inc)
        if (to == "") continue  # not one of the project folders (a header beside the file)
        if (from == "") {
          print file ":" lineno ": " file " is in no folder of docs/layout.md"
          bad = 1
        } else if (index(allowed[from], " " to " ") == 0) {
          print file ":" lineno ": " from " may not include " to " (\"" inc "\"; docs/layout.md)"
          bad = 1
        }
      }
      close(file)
    }
    END { exit bad }
  '
