#!/usr/bin/env bash
# renderer_write beside libvterm on the same 10 MB of ANSI art, fed in 4 KB
# pieces and in 80-byte pieces (about one shown line each); goal: at least 8
# times as fast as libvterm in both (a ratio of at most 0.125).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program bench_renderer)
status=0
for piece in 4096 80; do
  read -r ours theirs < <("$program" "$piece")
  if [ "$theirs" = "0.0000" ]; then
    echo "renderer_write ($piece-byte pieces): siftgate $ours s, baseline libvterm not built (libvterm-dev missing)"
    status=1
    continue
  fi
  ratio=$(bench_ratio "$ours" "$theirs" 3)
  faster=$(bench_ratio "$theirs" "$ours" 2)
  echo "renderer_write ($piece-byte pieces, 10 MB): siftgate $ours s, baseline libvterm $theirs s, ratio $ratio, ${faster}x as fast (goal: <= 0.125, 8x)"
  bench_within "$ratio" 0.125 || status=1
done
exit $status
