#!/usr/bin/env bash
# The colour status screen sent to a caller on a pty by the serial driver,
# character by character, beside the same bytes written to the pty in one call.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SGT_BENCH_BUILD:-$PWD/build-bench}
program=$build/bin/bench_serial
if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target bench_serial >/dev/null
fi
read -r ours theirs bytes < <("$program" 300)
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
echo "serial_send (colour status screen, $bytes bytes, to a pty): siftgate $ours s, baseline one write() $theirs s, ratio $ratio (goal: <= 3)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }'
