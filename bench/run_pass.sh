#!/usr/bin/env bash
# The fixed cost of a pass: a whole SIFTGATE pass (SGT_TIMER=fast, swapping
# off) over a ZIP upload of three small files, which COMMAND.COM and
# PKUNZIP.EXE test and extract, beside a plain shell script doing `unzip -t`
# and then `unzip -o` into a directory on the same archive (goal: within 1.5x).
# The pass's input (the upload and its description, as PCBoard leaves them) is
# made before each pass, untimed; the time of each side is the median of its
# runs in pairs that alternate (bench_paired_medians).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
program=$(bench_program siftgate)
[ -x "$build/dos/PKUNZIP.EXE" ] || bench_program dos_pkunzip >/dev/null
[ -x "$build/dos/COMMAND.COM" ] || bench_program dos_command >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-pass-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src"
(
  cd "$work/src"
  printf 'SiftGate benchmark board\r\n' >README.TXT
  printf 'Three small files of an upload\r\n' >FILE_ID.DIZ
  head -c 20000 /dev/urandom | od -An -tx1 >DATA.TXT
  zip -q -X "$work/SMALL.ZIP" README.TXT FILE_ID.DIZ DATA.TXT
)
board=$work/c
bench_make_board "$board"

pass_input() {
  cp "$work/SMALL.ZIP" "$board/UP/SMALL.ZIP"
  printf '%-12s  %7s            %s\r\n' SMALL.ZIP "" "Three small files" >"$board/PCB/UPDESC"
  rm -f "$board/PCB/PCBPASS.TXT" "$board/PCB/PCBFAIL.TXT" "$board/PCB/REJECTS.TXT"
}
one_pass() {
  (cd "$board/PCB" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_TIMER=fast \
     exec "$program" SGT.CFG 'C:\UP\SMALL.ZIP' UPLOAD 'C:\PCB\UPDESC' /L </dev/null)
}
baseline() {
  rm -rf "$work/plain"
  mkdir -p "$work/plain"
  unzip -t "$work/SMALL.ZIP" && unzip -o "$work/SMALL.ZIP" -d "$work/plain"
}

pass_input >/dev/null 2>&1
one_pass >/dev/null 2>&1
if [ ! -e "$board/PCB/PCBPASS.TXT" ]; then
  echo "pass: the pass did not pass the upload"
  exit 1
fi
read -r ours theirs < <(bench_paired_medians "${SGT_BENCH_PAIRS:-31}" pass_input one_pass : baseline)
r=$(bench_ratio "$ours" "$theirs")
echo "pass (3-file ZIP, test and extraction, whole pass): siftgate $ours s, baseline unzip -t + unzip -o $theirs s, ratio $r (goal: <= 1.5)"
bench_within "$r" 1.5
