#!/usr/bin/env bash
# QSPDRCVT's conversion of a 100,000-entry list beside `cp` of the same file,
# and of lists of 25,000 and 100,000 entries (goal: time linear in the size).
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

ours_best() {  # entries: the best of 5 conversions of a fresh list
  local best=""
  for _ in 1 2 3 4 5; do
    make_list "$1" "$work/LIST.TXT"
    local out t code
    out=$(cd "$work" && "$program" "$work/LIST.TXT")
    t=${out% *}
    code=${out#* }
    [ "$code" -eq 0 ] || { echo "converter: exit code $code" >&2; exit 1; }
    [ "$(stat -c %s "$work/LIST.TXT")" -eq $(($1 * 60)) ] || { echo "converter: wrong size" >&2; exit 1; }
    best=$(bench_lower "$t" "$best")
  done
  echo "$best"
}

status=0
small=$(ours_best 25000)
large=$(ours_best 100000)
make_list 100000 "$work/SOURCE.TXT"
size=$(stat -c %s "$work/SOURCE.TXT")
baseline=$(bench_best_of cp "$work/SOURCE.TXT" "$work/COPY.TXT")
r=$(bench_ratio "$large" "$baseline")
echo "qspdrcvt (100,000 entries, $((size / 1024)) KB): siftgate $large s, baseline cp $baseline s, ratio $r (reported)"
r=$(bench_ratio "$large" "$small")
echo "qspdrcvt linearity: 25,000 entries $small s, 100,000 entries $large s, ratio $r (goal: <= 6, linear is 4)"
bench_within "$r" 6 || status=1
exit $status
