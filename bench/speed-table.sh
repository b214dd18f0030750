#!/bin/sh
# Measures how fast the programs run on this machine and prints a short Markdown table: the
# title song rendered by rolplay (48000 Hz and the chip's own 49716 Hz) and its register log by
# fmrender (the chip alone), in times real time; a pass of the game's main loop at --speed max
# (bench_game); and the start-up of walkdemo, a headless run that ends at once.
#
#   bench/speed-table.sh [BUILD_DIR]      (default build/release; takes well under a minute)
#
# Each whole-process figure is the median of RUNS runs (default 5; RUNS=9 bench/speed-table.sh),
# timed with date +%s.%N around the process. Needs a release build with the benchmarks
# (Google Benchmark installed).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
[ -d "$build" ] && build=$(cd "$build" && pwd)  # the runs below start in other folders
shown=${1:-build/release}
bin=$build/bin
data=$build/data
runs=${RUNS:-5}

for tool in rolplay fmrender walkdemo bench_game; do
  if [ ! -x "$bin/$tool" ]; then
    echo "speed-table: $bin/$tool is missing (build the release preset with the benchmarks)" >&2
    exit 2
  fi
done
if [ ! -f "$data/TITLE.ROL" ]; then
  echo "speed-table: $data/TITLE.ROL is missing (build the release preset)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/speed-table.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

now() { date +%s.%N; }

# The median wall time in seconds of RUNS runs of the command; its output is thrown away.
median_seconds() {
  i=0
  : >"$work/times"
  while [ "$i" -lt "$runs" ]; do
    t0=$(now)
    "$@" >/dev/null 2>&1 || {
      echo "speed-table: failed: $*" >&2
      exit 2
    }
    t1=$(now)
    echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{ t[NR] = $1 } END {
    if (NR % 2) print t[(NR + 1) / 2]; else print (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# Seconds of sound in a 16-bit mono WAV file: its data chunk's length / 2 / its rate.
wav_seconds() {
  if [ "$(dd if="$1" bs=1 skip=36 count=4 2>/dev/null)" != data ]; then
    echo "speed-table: $1: not the plain WAV layout this script reads" >&2
    exit 2
  fi
  rate=$(od -An -t u4 -j 24 -N 4 "$1" | tr -d ' ')
  bytes=$(od -An -t u4 -j 40 -N 4 "$1" | tr -d ' ')
  awk -v b="$bytes" -v r="$rate" 'BEGIN { printf "%.6f\n", b / 2 / r }'
}

times_real_time() { awk -v s="$1" -v w="$2" 'BEGIN { printf "%.0f", s / w }'; }

song=$data/TITLE.ROL
# The song's register log at the chip's own rate, for fmrender.
"$bin/rolplay" "$song" -o "$work/log.wav" --rate 49716 --vgm "$work/title.vgm" >/dev/null

wall=$(median_seconds "$bin/rolplay" "$song" -o "$work/a.wav" --rate 48000)
secs=$(wav_seconds "$work/a.wav")
render_48k=$(times_real_time "$secs" "$wall")
wall=$(median_seconds "$bin/rolplay" "$song" -o "$work/b.wav" --rate 49716)
secs=$(wav_seconds "$work/b.wav")
render_native=$(times_real_time "$secs" "$wall")
wall=$(median_seconds "$bin/fmrender" "$work/title.vgm" -o "$work/c.wav" --rate 49716)
secs=$(wav_seconds "$work/c.wav")
chip=$(times_real_time "$secs" "$wall")

# bench_game's CSV: name,iterations,real_time,cpu_time,time_unit,...
pass_us=$("$bin/bench_game" --benchmark_filter='^BM_MainLoopPass$' --benchmark_min_time=0.5 \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_MainLoopPass"/ { printf "%.0f", $3 }')
[ -n "$pass_us" ] || {
  echo "speed-table: bench_game gave no figure" >&2
  exit 2
}

printf '500 tap space\n600 tap esc\n' >"$work/quit.script"
runs=$((runs * 3))  # a short run: more of them
wall=$(cd "$work" && median_seconds "$bin/walkdemo" --headless --script "$work/quit.script")
start_ms=$(awk -v w="$wall" 'BEGIN { printf "%.0f", w * 1000 }')

cpu=$(awk -F: '/^model name/ { sub(/^ +/, "", $2); print $2; exit }' /proc/cpuinfo 2>/dev/null)
echo "Measured $(date -u +%Y-%m-%d) on ${cpu:-this machine} ($(nproc) cores), $shown:"
echo
echo "| What | Speed |"
echo "|---|---|"
echo "| \`rolplay TITLE.ROL -o song.wav\` (48000 Hz) | ${render_48k}× real time |"
echo "| \`rolplay TITLE.ROL -o song.wav --rate 49716\` (the chip's own rate) | ${render_native}× real time |"
echo "| \`fmrender\` on the song's register log, 49716 Hz (the chip alone) | ${chip}× real time |"
echo "| a pass of the game's main loop at \`--speed max\` (\`bench_game\`) | ${pass_us} µs |"
echo "| start-up: \`walkdemo --headless\`, a run that ends at once | ${start_ms} ms |"
