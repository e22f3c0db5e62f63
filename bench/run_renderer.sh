#!/usr/bin/env bash
# renderer_write beside libvterm on the same 10 MB of ANSI art, fed in 4 KB
# pieces and in 80-byte pieces (about one shown line each).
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
  echo "renderer_write ($piece-byte pieces, 10 MB): siftgate $ours s, baseline libvterm $theirs s, ratio $ratio (goal: <= 1)"
  bench_within "$ratio" 1 || status=1
done
exit $status
