#!/usr/bin/env bash
# count_files and list_files over directories of 10,000, 20,000 and 40,000
# files beside `ls -f` (goal: within 2x at 20,000, time linear in the count),
# and copy_file of a 1 GB file beside `cp` (goal: within 1.5x). Each time is
# the median of its side's runs in pairs that alternate (bench_paired_times):
# SiftGate's is the operation's own time as the program measures it, the
# baseline's the whole command's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program bench_files)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-files-XXXXXX")
trap 'rm -rf "$work"' EXIT
export SGT_DRIVES="C=$work"

pairs=${SGT_BENCH_PAIRS:-9}
count_once() { "$program" count "$dir" | cut -d' ' -f1; }
list_once() { "$program" list "$dir" | cut -d' ' -f1; }
ls_once() { bench_time ls -f "$dir"; }

status=0
check() { bench_within "$1" "$2" || status=1; }

declare -A count_time list_time
for n in 10000 20000 40000; do
  dir=$work/D$n
  mkdir -p "$dir"
  (cd "$dir" && seq -f "F%07g.DAT" 1 "$n" | xargs touch)
  got=$("$program" count "$dir" | cut -d' ' -f2)
  [ "$got" -eq "$n" ] || { echo "files: count_files gave $got of $n"; status=1; }
  read -r count_time[$n] ls_beside_count < <(bench_paired_times "$pairs" : count_once : ls_once)
  read -r list_time[$n] ls_beside_list < <(bench_paired_times "$pairs" : list_once : ls_once)
  if [ "$n" -eq 20000 ]; then
    r=$(bench_ratio "${count_time[$n]}" "$ls_beside_count")
    echo "count_files (20,000 files): siftgate ${count_time[$n]} s, baseline ls -f $ls_beside_count s, ratio $r (goal: <= 2)"
    check "$r" 2
    r=$(bench_ratio "${list_time[$n]}" "$ls_beside_list")
    echo "list_files (20,000 files): siftgate ${list_time[$n]} s, baseline ls -f $ls_beside_list s, ratio $r (goal: <= 2)"
    check "$r" 2
  fi
done
r=$(bench_ratio "${list_time[40000]}" "${list_time[10000]}")
echo "list_files linearity: 10,000 files ${list_time[10000]} s, 40,000 files ${list_time[40000]} s, ratio $r (goal: <= 6, linear is 4)"
check "$r" 6
r=$(bench_ratio "${count_time[40000]}" "${count_time[10000]}")
echo "count_files linearity: 10,000 files ${count_time[10000]} s, 40,000 files ${count_time[40000]} s, ratio $r (goal: <= 6, linear is 4)"
check "$r" 6
rm -rf "$work"/D*

head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/BIG.DAT"
sync
# The two copies take turns, so that neither always meets the other's pages
# still being written back.
copy_once() {
  local t
  t=$("$program" copy "$work/BIG.DAT" "$work/COPY.DAT" | cut -d' ' -f1)
  cmp -s "$work/BIG.DAT" "$work/COPY.DAT" || { echo "files: copy_file gave a different file" >&2; t=999; }
  rm -f "$work/COPY.DAT"
  sync
  echo "$t"
}
cp_once() {
  local t
  t=$(bench_time cp "$work/BIG.DAT" "$work/CP.DAT")
  rm -f "$work/CP.DAT"
  sync
  echo "$t"
}
read -r ours theirs < <(bench_paired_times "${SGT_BENCH_PAIRS:-5}" : copy_once : cp_once)
r=$(bench_ratio "$ours" "$theirs")
echo "copy_file (1 GB): siftgate $ours s, baseline cp $theirs s, ratio $r (goal: <= 1.5)"
check "$r" 1.5
exit $status
