#!/usr/bin/env bash
# QSPDRCVT's conversion of a 100,000-entry list beside `cp` of the same file,
# and of lists of 25,000 and 100,000 entries (goal: time linear in the size).
# Each time is the median of its side's runs in pairs that alternate.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program bench_converter)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-converter-XXXXXX")
trap 'rm -rf "$work"' EXIT
export SGT_DRIVES="C=$work"

make_list() {  # entries file
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
    printf "N%07d,\"CODE,%d\",%d,0,0,Some description %d,1,Y,%d\r\n", i, i, i % 1000, i, i % 2 }' >"$2"
}

# One conversion of a fresh list of $entries entries: the time the program
# measured (making the list is not timed).
entries=0
convert_once() {
  make_list "$entries" "$work/LIST.TXT"
  local out t code
  out=$(cd "$work" && "$program" "$work/LIST.TXT")
  t=${out% *}
  code=${out#* }
  [ "$code" -eq 0 ] || { echo "converter: exit code $code" >&2; exit 1; }
  [ "$(stat -c %s "$work/LIST.TXT")" -eq $((entries * 60)) ] || { echo "converter: wrong size" >&2; exit 1; }
  echo "$t"
}
small_once() { entries=25000 convert_once; }
large_once() { entries=100000 convert_once; }
cp_once() { bench_time cp "$work/SOURCE.TXT" "$work/COPY.TXT"; }

status=0
pairs=${SGT_BENCH_PAIRS:-5}
make_list 100000 "$work/SOURCE.TXT"
size=$(stat -c %s "$work/SOURCE.TXT")
read -r large baseline < <(bench_paired_times "$pairs" : large_once : cp_once)
r=$(bench_ratio "$large" "$baseline")
echo "qspdrcvt (100,000 entries, $((size / 1024)) KB): siftgate $large s, baseline cp $baseline s, ratio $r (reported)"
read -r small large < <(bench_paired_times "$pairs" : small_once : large_once)
r=$(bench_ratio "$large" "$small")
echo "qspdrcvt linearity: 25,000 entries $small s, 100,000 entries $large s, ratio $r (goal: <= 6, linear is 4)"
bench_within "$r" 6 || status=1
exit $status
