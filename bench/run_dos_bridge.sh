#!/usr/bin/env bash
# What the bridge adds to a pass: a batch file in Debian's dosbox (headless,
# cycles=max) runs SIFTGATE.COM N times in test mode over a small ZIP, each
# pass run by sgtbridge; the same dosbox run with a program that does nothing
# in its place is taken off, so that dosbox's own start-up is not counted.
# Against it: the same N passes run directly. Goal: at most 50 ms more per
# pass. Each side's time is the median of paired, alternating runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
if ! command -v dosbox >/dev/null || ! command -v nasm >/dev/null; then
  echo "dos bridge: dosbox or nasm is not installed; skipped"
  exit 0
fi
bench_pass_build "dos bridge" || exit 0
[ -x "$build/bin/sgtbridge" ] || bench_program sgtbridge >/dev/null
[ -f "$build/dos-side/SIFTGATE.COM" ] || cmake --build "$build" --target sgt_dos_side >/dev/null
program=$build/bin/siftgate
passes=${SGT_BENCH_BRIDGE_PASSES:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-bridge-XXXXXX")
bridge=
cleanup() {
  [ -n "$bridge" ] && kill "$bridge" 2>/dev/null && wait "$bridge" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/src"
(
  cd "$work/src"
  printf 'SiftGate benchmark board\r\n' >README.TXT
  head -c 20000 /dev/urandom | od -An -tx1 >DATA.TXT
  zip -q -X "$work/SMALL.ZIP" README.TXT DATA.TXT
)
board=$work/c
bench_make_board "$board"
mkdir -p "$board/SGTSPOOL" "$board/BIN"
cp "$build/dos-side/SIFTGATE.COM" "$board/BIN/"
printf '\xcd\x20' >"$board/BIN/NOTHING.COM"  # int 20h: ends at once
bench_pass_input "$board" "$work/SMALL.ZIP" "A small upload"

# Batch files of N calls: the passes, and the same shape doing nothing.
for kind in PASSES NOTHING; do
  {
    printf '@echo off\r\n'
    for ((i = 0; i < passes; i++)); do
      if [ $kind = PASSES ]; then
        printf 'C:\\BIN\\SIFTGATE SGT.CFG C:\\UP\\SMALL.ZIP TEST C:\\PCB\\UPDESC /L\r\n'
      else
        printf 'C:\\BIN\\NOTHING SGT.CFG C:\\UP\\SMALL.ZIP TEST C:\\PCB\\UPDESC /L\r\n'
      fi
    done
  } >"$board/PCB/$kind.BAT"
  printf '[cpu]\ncycles=max\n[autoexec]\nmount c "%s"\nc:\nset SGTSPOOL=C:\\SGTSPOOL\ncd \\PCB\ncall %s.BAT\nexit\n' \
    "$board" "$kind" >"$work/$kind.conf"
done

(cd "$board/PCB" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast \
   exec "$build/bin/sgtbridge" "$board/SGTSPOOL" 2>"$work/bridge.log") &
bridge=$!
sleep 0.5

dosbox_run() {
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy bench_time dosbox -conf "$work/$1.conf" -exit -noconsole
}
through_bridge() {
  local with without
  with=$(dosbox_run PASSES)
  without=$(dosbox_run NOTHING)
  awk -v a="$with" -v b="$without" 'BEGIN { printf "%.6f", a - b }'
}
direct_passes() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < passes; i++)); do
    (cd "$board/PCB" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast \
       exec "$program" SGT.CFG 'C:\UP\SMALL.ZIP' TEST 'C:\PCB\UPDESC' /L </dev/null) >/dev/null 2>&1
  done
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}

through_bridge >/dev/null
if ! grep -q "PCBPASS" "$work/bridge.log"; then
  echo "dos bridge: the passes through the bridge did not pass the upload"
  exit 1
fi
read -r ours theirs < <(bench_paired_times "${SGT_BENCH_PAIRS:-9}" : through_bridge : direct_passes)
extra=$(awk -v a="$ours" -v b="$theirs" -v n="$passes" 'BEGIN { printf "%.1f", (a - b) / n * 1000 }')
echo "dos bridge ($passes passes over a small ZIP from dosbox): through sgtbridge $ours s, direct $theirs s, $extra ms more per pass (goal: <= 50)"
bench_within "$extra" 50
