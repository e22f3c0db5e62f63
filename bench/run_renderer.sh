#!/usr/bin/env bash
# renderer_write beside libvterm on the same 10 MB of ANSI art, fed in 4 KB
# pieces and in 80-byte pieces (about one shown line each).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SGT_BENCH_BUILD:-$PWD/build-bench}
program=$build/bin/bench_renderer
if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target bench_renderer >/dev/null
fi
status=0
for piece in 4096 80; do
  read -r ours theirs < <("$program" "$piece")
  if [ "$theirs" = "0.0000" ]; then
    echo "renderer_write ($piece-byte pieces): siftgate $ours s, baseline libvterm not built (libvterm-dev missing)"
    status=1
    continue
  fi
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  echo "renderer_write ($piece-byte pieces, 10 MB): siftgate $ours s, baseline libvterm $theirs s, ratio $ratio (goal: <= 1)"
  awk -v r="$ratio" 'BEGIN { exit !(r <= 1) }' || status=1
done
exit $status
