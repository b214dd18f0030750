#!/bin/sh
# sh check-manpages.sh BIN_DIR MAN_DIR PROGRAM...
# Each program's man page has the sections of a man page, names every long option that the
# program's --help lists, and is read by groff without a warning (when groff is installed).
bin=$1
man=$2
shift 2
status=0
for p in "$@"; do
  page=$man/$p.1
  if [ ! -f "$page" ]; then
    echo "$p: no man page $page"
    status=1
    continue
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"*$section\"*\$" "$page" || {
      echo "$page: no section $section"
      status=1
    }
  done
  text=$(sed 's/\\-/-/g' "$page")
  for option in $("$bin/$p" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    printf '%s\n' "$text" | grep -q -- "$option" || {
      echo "$page: does not name $option, which $p --help lists"
      status=1
    }
  done
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -ww -z -man "$page" 2>&1)
    [ -z "$warnings" ] || {
      echo "$page: $warnings"
      status=1
    }
  fi
done
exit $status
