#!/usr/bin/env bash
# A whole SIFTGATE pass over a 2,000-file ZIP upload with swapping on (SGT.CFG
# line 18 = Y, no XMS and no EMS, so the image goes to the hidden swap file in
# the node directory before each child and comes back after it) beside the same
# pass with swapping off (goal: within 1.1x). Eleven pairs of runs, the order
# inside a pair alternating, so that both meet the same load on the machine;
# the ratio is the one of the two medians. The pass's input is made before
# each run, untimed.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
source bench/lib.sh
if [ ! -x "$build/bin/siftgate" ] || [ ! -x "$build/dos/COMMAND.COM" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 >/dev/null
fi
if [ ! -x "$build/dos/PKUNZIP.EXE" ]; then
  echo "swap: PKUNZIP.EXE is not built; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-swap-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
(
  cd "$work/src"
  for i in $(seq 1 2000); do
    printf 'File %d of the upload\r\n%s\r\n' "$i" "$(printf '%0200d' "$i")" >"F$i.TXT"
  done
  zip -q -X "$work/BIG.ZIP" ./*.TXT
)

board=$work/c
mkdir -p "$board/PCB" "$board/UP" "$board/SGTWORK" "$board/HOLD" "$board/VIRUS"
write_config() {  # swap_enabled
  python3 - "$source_dir/tests/e2e" "$board/PCB/SGT.CFG" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import sgt_harness
with open(sys.argv[2], "w", newline="") as f:
    f.write("".join(line + "\r\n" for line in sgt_harness.config_lines(swap_enabled=sys.argv[3])))
PY
}

pass_input() {  # swap_enabled
  write_config "$1"
  cp "$work/BIG.ZIP" "$board/UP/BIG.ZIP"
  printf '%-12s  %7s            %s\r\n' BIG.ZIP "" "Two thousand files" >"$board/PCB/UPDESC"
  rm -f "$board/PCB/PCBPASS.TXT" "$board/PCB/PCBFAIL.TXT" "$board/PCB/REJECTS.TXT"
}

one_pass() {
  (cd "$board/PCB" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast SGT_XMS_KB=0 SGT_EMS_KB=0 \
     exec "$build/bin/siftgate" SGT.CFG 'C:\UP\BIG.ZIP' UPLOAD 'C:\PCB\UPDESC' /L </dev/null)
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for setting in Y N; do
  pass_input "$setting" >/dev/null 2>&1
  one_pass >/dev/null 2>&1
  if [ ! -e "$board/PCB/PCBPASS.TXT" ]; then
    echo "swap: the pass with swapping $setting did not pass the upload"
    exit 1
  fi
done

on_times=() off_times=()
for pair in $(seq 1 11); do
  if [ $((pair % 2)) -eq 1 ]; then order="Y N"; else order="N Y"; fi
  for setting in $order; do
    pass_input "$setting" >/dev/null 2>&1
    t=$(bench_time one_pass)
    if [ "$setting" = Y ]; then on_times+=("$t"); else off_times+=("$t"); fi
  done
done
on=$(printf '%s\n' "${on_times[@]}" | median)
off=$(printf '%s\n' "${off_times[@]}" | median)
r=$(bench_ratio "$on" "$off")
echo "swap (2,000-file ZIP, whole pass, swap file on disk): siftgate swapping $on s, baseline not swapping $off s, ratio $r (goal: <= 1.1)"
bench_within "$r" 1.1
