#!/bin/sh
# Measures the CPU that walkdemo's window takes on a still screen: the start screen (the free
# memory, waiting for a key) left alone for IDLE_SECONDS (default 10) after a settling second, under
# a virtual X server with the dummy audio driver, once with SDL's software renderer and once
# with its default (OpenGL, Mesa's llvmpipe under Xvfb). Prints the share of one core that the
# whole process (every thread) took.
#
#   bench/idle-window.sh [BUILD_DIR]    (default build/release; BUILD_DIR/bin and BUILD_DIR/data)
#
# Without a DISPLAY it runs itself under xvfb-run. A measurement, not a test.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ -d "$build" ] && build=$(cd "$build" && pwd)  # the runs below start in another folder
seconds=${IDLE_SECONDS:-10}
exe=$build/bin/walkdemo
if [ ! -x "$exe" ]; then
  echo "idle-window: $exe is missing (build the release preset)" >&2
  exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$build"
fi

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/idle-window.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "walkdemo's start screen left alone for $seconds s ($exe):"
for renderer in software opengl; do
  cd "$work"
  SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=$renderer "$exe" --data "$build/data" \
    </dev/null >"$work/out.txt" 2>&1 &
  pid=$!
  sleep 1
  if ! before=$(cpu_ticks "$pid" 2>/dev/null); then
    echo "idle-window: walkdemo ended at once:" >&2
    cat "$work/out.txt" >&2
    exit 2
  fi
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v r="$renderer" \
    'BEGIN { printf "  %-9s %5.1f %% of a core\n", r, 100 * t / (hz * s) }'
done
