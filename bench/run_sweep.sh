#!/usr/bin/env bash
# sgtcheck --sweep over 2,000 small ZIP archives with --jobs 8, beside eight
# bare siftgate passes at a time over the same files (xargs -P8, each slot on
# a node of its own, as eight nodes of a board would run them; goal: within
# 1.2x); a second sweep with nothing changed against the first (goal: under
# 5 %); the sweep with and without --db (goal: within 1.05x); and the
# sweeping process's peak memory over 100,000 files its database already
# knows (goal: under 50 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
bench_pass_build sweep || exit 0
siftgate=$build/bin/siftgate
sgtcheck=$(bench_program sgtcheck)
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT
pairs=${SGT_BENCH_PAIRS:-5}
status=0

# 2,000 distinct small archives, as a file base holds them.
mkdir -p "$work/tree" "$work/src"
(
  cd "$work/src"
  for i in $(seq 1 2000); do
    printf 'Program %d\r\n%s\r\n' "$i" "$(printf '%0300d' "$i")" >README.TXT
    zip -q -X "$work/tree/P$i.ZIP" README.TXT
  done
)
bench_make_board "$work/c"
for slot in 0 1 2 3 4 5 6 7; do
  bench_make_board "$work/node$slot" work_dir='C:\SGTWORK'
  printf '%-12s  %7s            %s\r\n' "P.ZIP" "" "A program" >"$work/node$slot/PCB/UPDESC"
done
# One bare pass, on the node of its xargs slot: D: is the tree.
cat >"$work/pass.sh" <<PASS
#!/bin/sh
node=$work/node\$SLOT
cd "\$node/PCB" && SGT_DRIVES="C=\$node;D=$work/tree" SGT_TIMER=fast exec "$siftgate" SGT.CFG "D:\\\\\$1" UPLOAD 'C:\\PCB\\UPDESC' /L </dev/null >/dev/null 2>&1
PASS
chmod +x "$work/pass.sh"
bare() { (cd "$work/tree" && ls | xargs -P8 -n1 --process-slot-var=SLOT "$work/pass.sh"); }
sweep() {
  (unset COMSPEC && SGT_DRIVES="C=$work/c" SGT_TIMER=fast exec "$sgtcheck" --sweep --jobs 8 \
     --config "$work/c/PCB/SGT.CFG" "$@" "$work/tree" </dev/null)
}
fresh_db() { rm -rf "$work/sweep.db" "$work/sweep.db-wal" "$work/sweep.db-shm" "$work/sweep.db.spool"; }
with_db() { sweep --db "$work/sweep.db"; }
without_db() { sweep; }

read -r ours theirs < <(bench_paired_medians "$pairs" fresh_db with_db : bare)
r=$(bench_ratio "$ours" "$theirs")
echo "sweep (2,000 small ZIPs, --jobs 8, dry run, with --db): sgtcheck --sweep $ours s, eight bare siftgate passes at a time $theirs s, ratio $r (goal: <= 1.2)"
bench_within "$r" 1.2 || status=1

read -r ours theirs < <(bench_paired_medians "$pairs" fresh_db with_db : without_db)
r=$(bench_ratio "$ours" "$theirs")
echo "sweep with --db against without: $ours s, $theirs s, ratio $r (goal: <= 1.05)"
bench_within "$r" 1.05 || status=1

fresh_db
first=$(bench_time with_db)
again=()
for _ in 1 2 3; do again+=("$(bench_time with_db)"); done
second=$(bench_median "${again[@]}")
r=$(bench_ratio "$second" "$first" 3)
echo "second sweep, nothing changed: $second s against the first's $first s, ratio $r (goal: <= 0.05)"
bench_within "$r" 0.05 || status=1

# 100,000 empty files, and a database that already holds each one's row (the
# way a sweep writes it), so that the sweep walks, looks up and reports them
# all without a pass: the memory of the sweep itself.
mkdir -p "$work/big"
python3 - "$work/big" "$work/big.db" "$work/c/PCB/SGT.CFG" <<'PY'
import hashlib, os, sqlite3, sys
root, db, config = sys.argv[1:4]
with open(config, "rb") as f:
    config_hash = hashlib.sha256(f.read()).hexdigest()
rows = []
for d in range(100):
    os.makedirs(os.path.join(root, "D%03d" % d))
    for i in range(1000):
        path = os.path.join(root, "D%03d" % d, "F%04d.ZIP" % i)
        open(path, "wb").close()
        st = os.stat(path)
        rows.append((path.encode(), 0, int(st.st_mtime), "0" * 64, "", "passed", "", "", "SIG", config_hash, 0, "", 1))
c = sqlite3.connect(db)
c.execute("CREATE TABLE files (path BLOB PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL, hash TEXT NOT NULL,"
          " members TEXT NOT NULL, verdict TEXT NOT NULL, reason TEXT NOT NULL, signature TEXT NOT NULL,"
          " signature_version TEXT NOT NULL, config_hash TEXT NOT NULL, exit_status INTEGER NOT NULL,"
          " description TEXT NOT NULL, tested_at INTEGER NOT NULL)")
c.executemany("INSERT INTO files VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
c.commit()
PY
# The rows name the signature fingerprint of an empty signature directory.
mkdir -p "$work/nosigs"
sig=$(SGT_DRIVES="C=$work/c" SGT_TIMER=fast "$sgtcheck" --sweep --config "$work/c/PCB/SGT.CFG" --signatures "$work/nosigs" \
        --db "$work/probe.db" --report "$work/probe.ndjson" "$work/src" >/dev/null 2>&1; \
      python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["signature_version"])' "$work/probe.ndjson")
python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("UPDATE files SET signature_version=?", (sys.argv[2],)); c.commit()' "$work/big.db" "$sig"
SGT_DRIVES="C=$work/c" /usr/bin/time -o "$work/peak" -f '%M' "$sgtcheck" --sweep --config "$work/c/PCB/SGT.CFG" \
  --signatures "$work/nosigs" --db "$work/big.db" --report "$work/big.ndjson" "$work/big" >/dev/null 2>&1 || true
peak=$(tail -1 "$work/peak")
known=$(grep -c '"tested":false' "$work/big.ndjson" || true)
echo "sweep of 100,000 known files: peak memory $((peak / 1024)) MB, $known rows known (goal: under 50 MB)"
[ "$known" -eq 100000 ] && [ "$peak" -lt 51200 ] || status=1
exit $status
