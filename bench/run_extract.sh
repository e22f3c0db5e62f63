#!/usr/bin/env bash
# The integrity test and extraction of a 2,000-file ZIP upload: a whole
# SIFTGATE pass (SGT_TIMER=fast, swapping off, so PKUNZIP.EXE, started in the
# place of COMMAND.COM, and Info-ZIP unzip each run twice, every output line
# through the child-output window) beside the bare calls `unzip -t` and then
# `unzip -o` into an empty directory on the same archive (goal: within 1.25x). A second line
# shows the child runner's own share: the same two PKUNZIP.EXE runs through
# COMMAND.COM, with their output read back through EXEC's console path, beside
# PKUNZIP.EXE started directly (goal: within 1.25x). Each time is the median of
# its side's runs in pairs that alternate (bench_paired_medians), so that both
# sides meet the same load on the machine; the pass's input (the upload and
# its description, as PCBoard leaves them) is made before each pass, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build extract || exit 0
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The upload: 2,000 small text files in the archive's root (so that the
# pass's erase at its end has them to remove, as the baseline removes its
# extraction before each run), and the board on drive C:.
bench_make_big_zip "$work/BIG.ZIP" "$work/src"
board=$work/c
bench_make_board "$board"

# The pass's input as PCBoard leaves it (the upload and its description, no
# result files), made afresh before each timed pass; making it is not the
# pass's work, so it is not timed.
pass_input() { bench_pass_input "$board" "$work/BIG.ZIP" "Two thousand files"; }
one_pass() { bench_one_pass "$board" "$build/bin/siftgate" BIG.ZIP; }
baseline_setup() { bench_unzip_baseline_setup "$work/plain"; }
baseline() { bench_unzip_baseline "$work/BIG.ZIP" "$work/plain"; }

bench_check_pass extract "$board" pass_input one_pass
status=0
pairs=${SGT_BENCH_PAIRS:-15}
read -r ours theirs < <(bench_paired_medians "$pairs" pass_input one_pass baseline_setup baseline)
r=$(bench_ratio "$ours" "$theirs")
echo "extract (2,000-file ZIP, test and extraction, whole pass): siftgate $ours s, baseline unzip -t + unzip -o $theirs s, ratio $r (goal: <= 1.25)"
bench_within "$r" 1.25 || status=1

stand_in() {  # the two stand-in runs of the pass in the work directory: "$@" names the program
  rm -rf "$board/SGTWORK" && mkdir -p "$board/SGTWORK"
  cp "$work/BIG.ZIP" "$board/UP/BIG.ZIP"
  (cd "$board/SGTWORK" && export SGT_DRIVES="C=$board" &&
   "$@" -t 'C:\UP\BIG.ZIP' | cat && "$@" -o -d 'C:\UP\BIG.ZIP' | cat)
}
through_shell() { stand_in "$build/dos/COMMAND.COM" /C 'Z:\PKUNZIP.EXE'; }
direct() { stand_in "$build/dos/PKUNZIP.EXE"; }
read -r ours theirs < <(bench_paired_medians "$pairs" : through_shell : direct)
r=$(bench_ratio "$ours" "$theirs")
echo "extract, child runner (COMMAND.COM /C PKUNZIP.EXE, twice): shell $ours s, direct $theirs s, ratio $r (goal: <= 1.25)"
bench_within "$r" 1.25 || status=1
exit $status
