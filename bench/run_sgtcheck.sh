#!/usr/bin/env bash
# What sgtcheck adds to a pass: sgtcheck over a small ZIP upload under a long
# host name (its drive, private node and work directory, the alias and the
# name given back, the JSON verdict) beside a direct siftgate pass over the
# same upload on the same board, as PCBoard starts it (goal: within 1.1x).
# Each side's input (the upload, its description) is made before each run,
# untimed; the time of each side is the median of its runs in pairs that
# alternate (bench_paired_medians).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build sgtcheck || exit 0
siftgate=$build/bin/siftgate
sgtcheck=$(bench_program sgtcheck)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-check-XXXXXX")
trap 'rm -rf "$work"' EXIT

bench_make_small_zip "$work/SMALL.ZIP" "$work/src"
board=$work/c
bench_make_board "$board"
long="$board/UP/Small Upload (2026).zip"
printf 'Three small files\n' >"$work/desc.txt"

direct_input() { bench_pass_input "$board" "$work/SMALL.ZIP" "Three small files"; }
direct() { bench_one_pass "$board" "$siftgate" SMALL.ZIP; }
check_input() {
  rm -f "$board/UP/"*
  cp "$work/SMALL.ZIP" "$long"
  printf 'Three small files\n' >"$work/desc.txt"
}
check() {
  (unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast exec "$sgtcheck" --config "$board/PCB/SGT.CFG" \
     --description-file "$work/desc.txt" --json "$work/verdict.json" "$long" </dev/null)
}

bench_check_pass sgtcheck "$board" direct_input direct
check_input
check >/dev/null 2>&1 || { echo "sgtcheck: the check did not pass the upload"; exit 1; }
read -r ours theirs < <(bench_paired_medians "${SGT_BENCH_PAIRS:-31}" check_input check direct_input direct)
r=$(bench_ratio "$ours" "$theirs")
echo "sgtcheck (3-file ZIP under a long name, whole pass and verdict): sgtcheck $ours s, siftgate directly $theirs s, ratio $r (goal: <= 1.1)"
bench_within "$r" 1.1
