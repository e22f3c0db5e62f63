#!/usr/bin/env bash
# The embedded-archive stage: a ZIP upload holding 200 inner ZIPs (five small
# text files each) through a whole SIFTGATE pass (SGT_TIMER=fast, swapping
# off: the integrity test and extraction of the upload, then every inner ZIP
# unpacked by PKUNZIP.EXE through COMMAND.COM and deleted, with the stage's
# bound accounted after each), beside a shell script doing the same with
# Info-ZIP unzip: `unzip -t` and `unzip -o` of the upload, then `unzip -o` and
# `rm` of each inner ZIP in a loop (goal: within 1.3x). The pass and the
# baseline take turns, seven pairs with the order inside a pair alternating;
# the ratio is that of their medians.
# The pass's input is made before each pass, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
if [ ! -x "$build/bin/siftgate" ] || [ ! -x "$build/dos/COMMAND.COM" ] || [ ! -x "$build/dos/PKUNZIP.EXE" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-embedded-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/inner" "$work/src/outer"
(
  cd "$work/src/inner"
  for i in $(seq 1 200); do
    for j in 1 2 3 4 5; do
      printf 'File %d of inner archive %d\r\n%s\r\n' "$j" "$i" "$(printf '%0400d' "$i$j")" >"I${i}F$j.TXT"
    done
    zip -q -X "$work/src/outer/IN$i.ZIP" I${i}F*.TXT
    rm -f I${i}F*.TXT
  done
  cd "$work/src/outer"
  zip -q -X -0 "$work/NEST.ZIP" ./*.ZIP
)

board=$work/c
bench_make_board "$board"

pass_input() { bench_pass_input "$board" "$work/NEST.ZIP" "Two hundred archives"; }
one_pass() { bench_one_pass "$board" "$build/bin/siftgate" NEST.ZIP; }
baseline() {
  rm -rf "$work/plain"
  mkdir -p "$work/plain"
  (
    cd "$work/plain"
    unzip -t "$work/NEST.ZIP" && unzip -o "$work/NEST.ZIP"
    for f in *.ZIP; do
      unzip -o "$f" && rm -f "$f"
    done
  )
}

bench_check_pass embedded "$board" pass_input one_pass
read -r o t < <(bench_paired_medians "${SGT_BENCH_PAIRS:-7}" pass_input one_pass : baseline)
r=$(bench_ratio "$o" "$t")
echo "embedded (ZIP of 200 inner ZIPs, whole pass): siftgate $o s, baseline unzip loop $t s, ratio $r (goal: <= 1.3)"
bench_within "$r" 1.3
