#!/usr/bin/env bash
# check_gif on a 50 MB picture (one image of 50 MB of data sub-blocks behind
# a graphic control extension) beside `cat` of the same file to /dev/null
# (goal: within 1.5x). Both are whole processes, start-up included; they take
# turns for 15 pairs of runs (bench_paired_medians), with the file in the page
# cache for both, and each side's time is the median of its runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program bench_gif)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-gif-XXXXXX")
trap 'rm -rf "$work"' EXIT
export SGT_DRIVES="C=$work"

python3 - "$work/BIG.GIF" <<'PY'
import struct, sys
size = 50 * 1024 * 1024
with open(sys.argv[1], "wb") as f:
    f.write(b"GIF89a" + struct.pack("<HHBBB", 4096, 4096, 0xF7, 0, 0) + bytes(768))
    f.write(b"\x21\xF9\x04\x00\x00\x00\x00\x00")
    f.write(b"," + struct.pack("<HHHHB", 0, 0, 4096, 4096, 0) + b"\x08")
    block = b"\xFF" + bytes(range(255))
    f.write(block * (size // len(block)))
    f.write(b"\x00;")
PY
result=$("$program" "$work/BIG.GIF")
[ "$result" = "0 4096x4096x256" ] || { echo "gif: check_gif gave '$result' for the benchmark picture"; exit 1; }
cat "$work/BIG.GIF" >/dev/null

gif_once() { "$program" "$work/BIG.GIF"; }
cat_once() { cat "$work/BIG.GIF"; }
read -r a b < <(bench_paired_medians "${SGT_BENCH_PAIRS:-15}" : gif_once : cat_once)
r=$(bench_ratio "$a" "$b")
echo "check_gif (50 MB picture): siftgate $a s, baseline cat $b s, ratio $r (goal: <= 1.5)"
bench_within "$r" 1.5
