#!/usr/bin/env bash
# The colour status screen sent to a caller on a pty by the serial driver,
# character by character, beside the same bytes written to the pty in one call.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program bench_serial)
read -r ours theirs bytes < <("$program" 300)
ratio=$(bench_ratio "$ours" "$theirs" 3)
echo "serial_send (colour status screen, $bytes bytes, to a pty): siftgate $ours s, baseline one write() $theirs s, ratio $ratio (goal: <= 3)"
bench_within "$ratio" 3
