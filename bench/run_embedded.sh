#!/usr/bin/env bash
# The embedded-archive stage through whole SIFTGATE passes (SGT_TIMER=fast,
# swapping off: the integrity test and extraction of the upload, then every
# inner ZIP unpacked by PKUNZIP.EXE through COMMAND.COM and deleted, with the
# stage's bound accounted after each), beside a shell script doing the same
# with Info-ZIP unzip: `unzip -t` and `unzip -o` of the upload, then `unzip
# -o` and `rm` of each inner ZIP in a loop. Each upload is a ZIP holding that
# many inner ZIPs of five small text files each.
#
# Two figures: the ratio at 200 inner archives (goal: within 1.25x, seven
# pairs), and how it grows with the number of inner archives: the ratio at
# 50, 200, 800 and at the stage's bound of 1,000 (three pairs each), where
# the goal is a pass that grows as the script does, linearly: the ratio at
# 800 and at 1,000 no worse than at 200 (by more than a tenth, the noise of
# three pairs on a shared machine). The pass and the baseline take turns,
# the order inside a pair alternating; each ratio is that of their medians.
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

# The upload of n inner archives, NESTn.ZIP in the work directory.
make_nest() {  # n
  local n=$1 i j
  rm -rf "$work/src"
  mkdir -p "$work/src/inner" "$work/src/outer"
  (
    cd "$work/src/inner"
    for i in $(seq 1 "$n"); do
      for j in 1 2 3 4 5; do
        printf 'File %d of inner archive %d\r\n%s\r\n' "$j" "$i" "$(printf '%0400d' "$i$j")" >"I${i}F$j.TXT"
      done
      zip -q -X "$work/src/outer/IN$i.ZIP" I${i}F*.TXT
      rm -f I${i}F*.TXT
    done
    cd "$work/src/outer"
    zip -q -X -0 "$work/NEST$n.ZIP" ./*.ZIP
  )
}

board=$work/c
bench_make_board "$board"
nest=
pass_input() { bench_pass_input "$board" "$work/$nest" "Archives of archives"; }
one_pass() { bench_one_pass "$board" "$build/bin/siftgate" "$nest"; }
# The baseline's directory is emptied before each run, untimed: the bare
# calls alone are timed.
baseline_setup() { bench_unzip_baseline_setup "$work/plain"; }
baseline() {
  (
    cd "$work/plain"
    unzip -t "$work/$nest" && unzip -o "$work/$nest"
    for f in *.ZIP; do
      unzip -o "$f" && rm -f "$f"
    done
  )
}

# The ratio of the pass to the script at n inner archives, over the given
# number of pairs; prints "pass-seconds script-seconds ratio".
measure() {  # n pairs
  nest=NEST$1.ZIP
  [ -e "$work/$nest" ] || make_nest "$1"
  bench_check_pass "embedded ($1 inner ZIPs)" "$board" pass_input one_pass
  local o t
  read -r o t < <(bench_paired_medians "$2" pass_input one_pass baseline_setup baseline)
  echo "$o $t $(bench_ratio "$o" "$t")"
}

status=0
read -r o t r < <(measure 200 "${SGT_BENCH_PAIRS:-7}")
echo "embedded (ZIP of 200 inner ZIPs, whole pass): siftgate $o s, baseline unzip loop $t s, ratio $r (goal: <= 1.25)"
bench_within "$r" 1.25 || status=1

declare -A ratio
line=
for n in 50 200 800 1000; do
  read -r o t ratio[$n] < <(measure "$n" "${SGT_BENCH_SCALE_PAIRS:-3}")
  line+="${line:+, }$n: ${ratio[$n]} ($o s / $t s)"
done
worst=$(awk -v a="${ratio[800]}" -v b="${ratio[1000]}" 'BEGIN { print (a > b ? a : b) }')
growth=$(bench_ratio "$worst" "${ratio[200]}")
echo "embedded growth (ratio to the unzip loop by inner ZIPs: $line): worst of 800 and 1000 against 200 $growth (goal: <= 1.1, linear)"
bench_within "$growth" 1.1 || status=1
exit $status
