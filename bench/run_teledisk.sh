#!/usr/bin/env bash
# TDCHECK.EXE on the advanced-compression images of the corpus beside
# `gzip -dc` of the same data that TDCHECK.EXE expands (the stream behind each
# image's header, expanded, gzipped beforehand; goal: within 4x). The expanded
# stream comes from TDCHECK.EXE's own expander (bench_teledisk), checked
# against the image's sound verdict. Both are whole processes, start-up
# included; they take turns for 21 pairs of runs over all the images
# (bench_paired_medians), and each side's time is the median of its runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
expander=$(bench_program bench_teledisk)
tdcheck=$build/dos/TDCHECK.EXE
[ -x "$tdcheck" ] || cmake --build "$build" -j4 --target dos_tdcheck >/dev/null
corpus=${SGT_CORPUS_DIR:-$PWD/../shared/corpus}/td0
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-teledisk-XXXXXX")
trap 'rm -rf "$work"' EXIT
export SGT_DRIVES="C=$corpus"

images=() gzipped=()
while IFS= read -r image; do
  [ "$(head -c 2 "$image")" = "td" ] || continue
  name=$(basename "$image")
  "$expander" "$image" >"$work/$name.expanded"
  gzip -9 <"$work/$name.expanded" >"$work/$name.gz"
  dos="C:${image#"$corpus"}"
  dos=${dos//\//\\}
  if ! "$tdcheck" "$dos" >/dev/null; then
    echo "teledisk: TDCHECK.EXE finds $name unsound"
    exit 1
  fi
  images+=("$dos")
  gzipped+=("$work/$name.gz")
done < <(find "$corpus" -type f -iname '*.td0' | sort)
[ ${#images[@]} -gt 0 ] || { echo "teledisk: no advanced-compression image in $corpus"; exit 1; }

all_checks() { for i in "${images[@]}"; do "$tdcheck" "$i"; done; }
all_gunzips() { for g in "${gzipped[@]}"; do gzip -dc "$g"; done; }

read -r a b < <(bench_paired_medians "${SGT_BENCH_PAIRS:-21}" : all_checks : all_gunzips)
r=$(bench_ratio "$a" "$b")
echo "TDCHECK.EXE (${#images[@]} advanced-compression images): siftgate $a s, baseline gzip -dc $b s, ratio $r (goal: <= 4)"
bench_within "$r" 4
