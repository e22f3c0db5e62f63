#!/usr/bin/env bash
# The fixed cost of a pass: a whole SIFTGATE pass (SGT_TIMER=fast, swapping
# off) over a ZIP upload of three small files, which PKUNZIP.EXE tests and
# extracts (started in the place of COMMAND.COM), beside the bare calls
# `unzip -t` and then `unzip -o` into an empty directory on the same archive,
# emptied untimed before each run (goal: within 1.3x).
# The pass's input (the upload and its description, as PCBoard leaves them) is
# made before each pass, untimed; the time of each side is the median of its
# runs in pairs that alternate (bench_paired_medians).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program siftgate)
[ -x "$build/dos/PKUNZIP.EXE" ] || bench_program dos_pkunzip >/dev/null
[ -x "$build/dos/COMMAND.COM" ] || bench_program dos_command >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-pass-XXXXXX")
trap 'rm -rf "$work"' EXIT

bench_make_small_zip "$work/SMALL.ZIP" "$work/src"
board=$work/c
bench_make_board "$board"

pass_input() { bench_pass_input "$board" "$work/SMALL.ZIP" "Three small files"; }
one_pass() { bench_one_pass "$board" "$program" SMALL.ZIP; }
baseline_setup() { bench_unzip_baseline_setup "$work/plain"; }
baseline() { bench_unzip_baseline "$work/SMALL.ZIP" "$work/plain"; }

bench_check_pass pass "$board" pass_input one_pass
read -r ours theirs < <(bench_paired_medians "${SGT_BENCH_PAIRS:-31}" pass_input one_pass baseline_setup baseline)
r=$(bench_ratio "$ours" "$theirs")
echo "pass (3-file ZIP, test and extraction, whole pass): siftgate $ours s, baseline unzip -t + unzip -o $theirs s, ratio $r (goal: <= 1.3)"
bench_within "$r" 1.3
