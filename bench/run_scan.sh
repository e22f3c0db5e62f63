#!/usr/bin/env bash
# The virus scan stage over a work directory of 2,000 files: the stage's
# command line (COMMAND.COM /C Z:\SCAN.EXE C:\SGTWORK\*.* /A /SUB, as the
# tester runs it with swapping off) once with a clamd answering, whose
# signatures stay loaded between passes, and once with none, so that SCAN.EXE
# runs clamscan, which loads them for every pass (goal: the clamd path at least
# 10 times faster). Both use one database that the benchmark makes itself:
# SGT_BENCH_SIGNATURES hash signatures (default 1,000,000; MD5, ClamAV's .hdb
# form) and the EICAR test signature, checked on one infected run of each path.
# The clamd runs with its scan cache off (every upload is new to it), its
# temporary directory on a tmpfs where there is one (as README advises) and
# its other settings at ClamAV's defaults. Medians of paired, alternating runs
# (bench_paired_medians, 9 pairs unless SGT_BENCH_PAIRS says otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
if [ ! -x "$build/dos/SCAN.EXE" ] || [ ! -x "$build/dos/COMMAND.COM" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 >/dev/null
fi
for tool in /usr/bin/clamscan /usr/bin/clamdscan /usr/sbin/clamd; do
  if [ ! -x "$tool" ]; then
    echo "scan: $tool is not installed; skipped"
    exit 0
  fi
done
signatures=${SGT_BENCH_SIGNATURES:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-scan-XXXXXX")
temporary=$work/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && temporary=$(mktemp -d /dev/shm/sgt-bench-scan-XXXXXX)
mkdir -p "$temporary"
clamd_pid=""
cleanup() {
  [ -n "$clamd_pid" ] && kill "$clamd_pid" 2>/dev/null && wait "$clamd_pid" 2>/dev/null
  rm -rf "$work" "$temporary"
}
trap cleanup EXIT

# The database: distinct MD5 hashes of made-up files, sizes spread as real
# samples' are, and EICAR's own.
mkdir -p "$work/db"
python3 - "$work/db/bench.hdb" "$signatures" <<'PY'
import hashlib, sys
count = int(sys.argv[2])
with open(sys.argv[1], "w") as f:
    for i in range(count):
        digest = hashlib.md5(b"sample %d" % i).hexdigest()
        f.write("%s:%d:Bench.Sample.%d-%d-0\n" % (digest, 1024 + (i * 7919) % 4000000, i // 7, i))
    f.write("44d88612fea8a8f36de82e1278abb02f:68:Eicar-Test-Signature\n")
PY

# The work directory: 2,000 small files, as an extracted BBS upload has them.
board=$work/c
mkdir -p "$board/SGTWORK/DOCS"
(
  cd "$board/SGTWORK"
  for i in $(seq 1 2000); do
    target=.
    [ $((i % 10)) -eq 0 ] && target=DOCS
    printf 'File %d of the upload\r\n%s\r\n' "$i" "$(printf '%0200d' "$i")" >"$target/F$i.TXT"
  done
)

# The clamd: a private socket, the benchmark's database, and the limits and
# alerts without which SCAN.EXE would not use it.
cat >"$work/clamd.conf" <<EOF
LocalSocket $work/clamd.sock
DatabaseDirectory $work/db
Foreground yes
LogFile $work/clamd.log
TemporaryDirectory $temporary
DisableCache yes
MaxDirectoryRecursion 64
MaxRecursion 32
MaxFiles 20000
MaxFileSize 1024M
MaxScanSize 2048M
MaxScanTime 0
AlertExceedsMax yes
AlertEncryptedArchive yes
EOF
# A configuration whose socket nobody answers on: SCAN.EXE falls back to clamscan.
sed "s|^LocalSocket .*|LocalSocket $work/nobody.sock|" "$work/clamd.conf" >"$work/none.conf"
/usr/sbin/clamd --config-file="$work/clamd.conf" >/dev/null 2>&1 &
clamd_pid=$!
for _ in $(seq 1 600); do
  /usr/bin/clamdscan --config-file="$work/clamd.conf" --ping 1 >/dev/null 2>&1 && break
  sleep 0.1
done

scan_stage() {  # clamd configuration
  (cd "$board/SGTWORK" && unset COMSPEC && SGT_DRIVES="C=$board" SGT_CLAMAV_DB="$work/db" \
     SGT_CLAMD_CONF="$1" exec "$build/dos/COMMAND.COM" /C 'Z:\SCAN.EXE C:\SGTWORK\*.* /A /SUB ' </dev/null)
}
through_clamd() { scan_stage "$work/clamd.conf"; }
through_clamscan() { scan_stage "$work/none.conf"; }

# Both paths find the test file, and neither finds anything in the clean
# directory (or the timing would compare a failure with a scan).
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$board/SGTWORK/DOCS/EICAR.COM"
for path in through_clamd through_clamscan; do
  status=0
  $path >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || { echo "scan: $path gave $status for the test file, not 1"; exit 1; }
done
rm "$board/SGTWORK/DOCS/EICAR.COM"
for path in through_clamd through_clamscan; do
  $path >/dev/null 2>&1 || { echo "scan: $path did not find the work directory clean"; exit 1; }
done
grep -q "Eicar-Test-Signature" "$work/clamd.log" || { echo "scan: the clamd did not do the clamd path's scan"; exit 1; }

read -r fast slow < <(bench_paired_medians "${SGT_BENCH_PAIRS:-9}" : through_clamd : through_clamscan)
r=$(bench_ratio "$slow" "$fast" 1)
echo "scan (2,000 files, $signatures hash signatures): clamd $fast s, clamscan $slow s, clamd path $r times faster (goal: >= 10)"
awk -v r="$r" 'BEGIN { exit !(r >= 10) }'
