#!/usr/bin/env bash
# sgtcheck behind a hook, on the real 18.2 Hz timer: with no --screen and no
# caller's channel nobody can see the status screen, so no pause waits; the
# same check with --screen keeps every pause as a watcher needs it. Over a
# 3-file ZIP the first is a pass well under a second (goal: <= 0.5 s), the
# second the seconds of its pauses. Each side's input (the upload, its
# description) is made before each run, untimed; the time of each side is
# the median of its runs in pairs that alternate (bench_paired_medians).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build sgtcheck_real_timer || exit 0
sgtcheck=$(bench_program sgtcheck)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-realtimer-XXXXXX")
trap 'rm -rf "$work"' EXIT

bench_make_small_zip "$work/SMALL.ZIP" "$work/src"
board=$work/c
bench_make_board "$board"
upload="$board/UP/SMALL.ZIP"

input() {
  rm -f "$board/UP/"*
  cp "$work/SMALL.ZIP" "$upload"
  printf 'Three small files\n' >"$work/desc.txt"
}
check() {  # [--screen]
  (unset COMSPEC SGT_TIMER SGT_COM1 && SGT_DRIVES="C=$board" exec "$sgtcheck" "$@" --config "$board/PCB/SGT.CFG" \
     --description-file "$work/desc.txt" --json "$work/verdict.json" "$upload" </dev/null)
}
unseen() { check; }
watched() { check --screen >/dev/null; }

input
unseen >/dev/null 2>&1 || { echo "sgtcheck_real_timer: the check did not pass the upload"; exit 1; }
read -r ours theirs < <(bench_paired_medians "${SGT_BENCH_PAIRS:-3}" input unseen input watched)
echo "sgtcheck on the real timer (3-file ZIP): no screen, no caller $ours s; with --screen $theirs s (goal: no screen <= 0.5 s)"
bench_within "$ours" 0.5
