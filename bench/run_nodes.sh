#!/usr/bin/env bash
# Eight nodes at once: eight boards (each with its own node, upload, work and
# holding directories, all on one file system, as the nodes of one board have
# them) pass the same 2,000-file ZIP upload at the same time, beside one node
# passing it alone. The figure is the throughput of eight against one
# (8 x one pass's time / the time of all eight; goal: at least 7x); the same
# figure for the bare `unzip -t` + `unzip -o` calls, eight at once against
# one, shows what the machine itself allows. Each node's work directory is
# left as its passes leave it (emptied of 2,000 files, as a real node's is);
# the pass input is made before each run, untimed, and the unzip targets
# are emptied untimed. Times are medians of paired, alternating runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build nodes || exit 0
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-nodes-XXXXXX")
trap 'rm -rf "$work"' EXIT
nodes=8

bench_make_big_zip "$work/BIG.ZIP" "$work/src"
for n in $(seq 1 $nodes); do bench_make_board "$work/node$n"; done
check_input() { bench_pass_input "$work/node1" "$work/BIG.ZIP" "Two thousand files"; }
check_pass() { bench_one_pass "$work/node1" "$build/bin/siftgate" BIG.ZIP; }
bench_check_pass nodes "$work/node1" check_input check_pass

inputs() { for n in $(seq 1 "$1"); do bench_pass_input "$work/node$n" "$work/BIG.ZIP" "Two thousand files"; done; }
passes() {  # count: wall time of that many passes at once
  local start end n
  start=$(date +%s%N)
  for n in $(seq 1 "$1"); do bench_one_pass "$work/node$n" "$build/bin/siftgate" BIG.ZIP >/dev/null 2>&1 & done
  wait
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}
plain_setup() { for n in $(seq 1 "$1"); do bench_unzip_baseline_setup "$work/plain$n"; done; }
plains() {
  local start end n
  start=$(date +%s%N)
  for n in $(seq 1 "$1"); do bench_unzip_baseline "$work/BIG.ZIP" "$work/plain$n" >/dev/null 2>&1 & done
  wait
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}
one_input() { inputs 1; }
all_inputs() { inputs $nodes; }
one_pass() { passes 1; }
all_passes() { passes $nodes; }
one_plain_setup() { plain_setup 1; }
all_plain_setup() { plain_setup $nodes; }
one_plain() { plains 1; }
all_plains() { plains $nodes; }

pairs=${SGT_BENCH_PAIRS:-9}
status=0
read -r one all < <(bench_paired_times "$pairs" one_input one_pass all_inputs all_passes)
scale=$(awk -v o="$one" -v a="$all" -v n=$nodes 'BEGIN { printf "%.2f", n * o / a }')
read -r one_u all_u < <(bench_paired_times "$pairs" one_plain_setup one_plain all_plain_setup all_plains)
scale_u=$(awk -v o="$one_u" -v a="$all_u" -v n=$nodes 'BEGIN { printf "%.2f", n * o / a }')
echo "nodes (2,000-file ZIP, $nodes passes at once against one): one $one s, $nodes at once $all s, ${scale}x; bare unzip calls ${scale_u}x ($one_u s, $all_u s) (goal: >= 7x)"
bench_within 7 "$scale" || status=1
exit $status
