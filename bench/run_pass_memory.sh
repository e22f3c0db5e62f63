#!/usr/bin/env bash
# Peak memory of one SIFTGATE pass that moves a 1 GB upload to the holding
# directory and files a 100 MB UPDESC into a 100 MB reject listing, beside the
# same file work done by cp and cat. Every byte is streamed in blocks, so the
# pass must stay small whatever the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program siftgate)
goal_kb=$((32 * 1024))
board=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-memory-XXXXXX")
trap 'rm -rf "$board"' EXIT
c=$board/c
mkdir -p "$c/PCB" "$c/UP" "$c/SGTWORK" "$c/HOLD" "$c/VIRUS" "$board/baseline"

make_inputs() {
  rm -f "$c/UP/BIG.DAT" "$c/HOLD/BIG.DAT" "$c/PCB/UPDESC" "$c/PCB/REJECTS.TXT"
  head -c $((1024 * 1024 * 1024)) /dev/urandom >"$c/UP/BIG.DAT"
  # UPDESC without a single line end, and a listing of long lines.
  head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'D' >"$c/PCB/UPDESC"
  head -c $((100 * 1024 * 1024)) < <(yes "$(printf 'R%.0s' {1..200})") >"$c/PCB/REJECTS.TXT"
}

make_inputs
lines=("C:\\PCB" "C:\\SGTWORK" "C:\\HOLD" "C:\\VIRUS" "Z:\\" "Y" "Z:\\" "Y" "Z:\\" "Y" " " "Y" " " ""
       "Y" "" "" "N" "198001" "N" "" "" "C:\\PCB\\REJECTS.TXT" "" "0" "100" "N" "NONE" "N" "" ""
       "000" "SYSOP" "N" "")
printf '%s\r\n' "${lines[@]}" >"$c/PCB/SGT.CFG"

ours=$(cd "$c/PCB" && SGT_DRIVES="C=$c" SGT_TIMER=fast /usr/bin/time -f %M \
  "$program" SGT.CFG 'C:\UP\BIG.DAT' UPLOAD 'C:\PCB\UPDESC' /L 2>&1 >/dev/null | tail -1)
status=0
if [ ! -f "$c/HOLD/BIG.DAT" ] || [ "$(stat -c %s "$c/HOLD/BIG.DAT")" -ne $((1024 * 1024 * 1024)) ] ||
   [ "$(stat -c %s "$c/PCB/REJECTS.TXT")" -le $((200 * 1024 * 1024)) ]; then
  echo "pass_memory: the pass did not move the upload and file the entry"
  status=1
fi

# Baseline: the same copying with cp and cat.
mv "$c/HOLD/BIG.DAT" "$c/UP/BIG.DAT"
copy=$( { /usr/bin/time -f %M cp "$c/UP/BIG.DAT" "$board/baseline/BIG.DAT"; } 2>&1 | tail -1)
append=$( { /usr/bin/time -f %M sh -c "cat '$c/PCB/UPDESC' >>'$board/baseline/REJECTS.TXT'"; } 2>&1 | tail -1)
theirs=$((copy > append ? copy : append))
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "pass_memory (1 GB upload, 100 MB UPDESC, 100 MB listing): siftgate $(mb "$ours") MB peak RSS," \
     "baseline cp/cat $(mb "$theirs") MB, ratio $ratio (goal: siftgate <= 32 MB)"
[ "$ours" -le "$goal_kb" ] || status=1
exit $status
