#!/usr/bin/env bash
# A whole SIFTGATE pass over a 2,000-file ZIP upload with swapping on (SGT.CFG
# line 18 = Y, no XMS and no EMS, so the image goes to the hidden swap file in
# the node directory before each child and comes back after it) beside the same
# pass with swapping off (goal: within 1.1x). Eleven pairs of runs, the order
# inside a pair alternating (bench_paired_medians), so that both meet the same
# load on the machine; the ratio is the one of the two medians. The pass's
# input is made before each run, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build swap || exit 0
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-swap-XXXXXX")
trap 'rm -rf "$work"' EXIT

bench_make_big_zip "$work/BIG.ZIP" "$work/src"
board=$work/c

pass_input() {  # swap_enabled
  bench_make_board "$board" swap_enabled="$1"
  cp "$work/BIG.ZIP" "$board/UP/BIG.ZIP"
  printf '%-12s  %7s            %s\r\n' BIG.ZIP "" "Two thousand files" >"$board/PCB/UPDESC"
  rm -f "$board/PCB/PCBPASS.TXT" "$board/PCB/PCBFAIL.TXT" "$board/PCB/REJECTS.TXT"
}

one_pass() {
  (cd "$board/PCB" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast SGT_XMS_KB=0 SGT_EMS_KB=0 \
     exec "$build/bin/siftgate" SGT.CFG 'C:\UP\BIG.ZIP' UPLOAD 'C:\PCB\UPDESC' /L </dev/null)
}

for setting in Y N; do
  pass_input "$setting" >/dev/null 2>&1
  one_pass >/dev/null 2>&1
  if [ ! -e "$board/PCB/PCBPASS.TXT" ]; then
    echo "swap: the pass with swapping $setting did not pass the upload"
    exit 1
  fi
done

swapping_input() { pass_input Y; }
plain_input() { pass_input N; }
read -r on off < <(bench_paired_medians "${SGT_BENCH_PAIRS:-11}" swapping_input one_pass plain_input one_pass)
r=$(bench_ratio "$on" "$off")
echo "swap (2,000-file ZIP, whole pass, swap file on disk): siftgate swapping $on s, baseline not swapping $off s, ratio $r (goal: <= 1.1)"
bench_within "$r" 1.1
