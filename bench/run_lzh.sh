#!/usr/bin/env bash
# Making an LZH archive as the conversion stage does (LHA.EXE a -m -r over a
# whole directory, the project's own -lh5- writer) beside Debian's jlha
# making one of the same files, for two trees: the shared corpus (63 files of
# every kind the tester takes, copied under 8.3 names so that both sides see
# the same files) and about 50 MB of mixed data (text, a table, executables
# of this machine, noise). Goals per tree: time within 1.5x of jlha's
# (medians of paired, alternating runs, bench_paired_medians; both are whole
# processes, start-up included, the old archive removed untimed before each
# run), and the archive at most 5 % larger than jlha's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
lha=$build/dos/LHA.EXE
[ -x "$lha" ] || cmake --build "$build" -j4 --target dos_lha >/dev/null
if [ ! -x /usr/bin/jlha ]; then
  echo "lzh: jlha (jlha-utils, scripts/install-deps --bench) is not installed; skipped"
  exit 0
fi
corpus=${SGT_CORPUS_DIR:-$PWD/../shared/corpus}
work=$(mktemp -d "${TMPDIR:-/tmp}/sgt-bench-lzh-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$corpus" "$work" <<'PY'
import os, random, shutil, sys
corpus, work = sys.argv[1], sys.argv[2]

def dos_name(name, taken):
    base, _, ext = name.upper().rpartition(".") if "." in name else (name.upper(), "", "")
    keep = lambda s: "".join(c if c.isalnum() else "_" for c in s)
    base, ext = keep(base)[:8] or "_", keep(ext)[:3]
    candidate, n = base + ("." + ext if ext else ""), 1
    while candidate in taken:
        candidate = base[:6] + "~%d" % n + ("." + ext if ext else "")
        n += 1
    taken.add(candidate)
    return candidate

# The corpus under DOS names, one directory per kind.
for top, dirs, files in os.walk(corpus):
    dirs.sort()
    taken = set()
    rel = os.path.relpath(top, corpus)
    target = os.path.join(work, "CORPUS", *[p.upper()[:8] for p in rel.split(os.sep) if p != "."])
    os.makedirs(target, exist_ok=True)
    for f in sorted(files):
        shutil.copyfile(os.path.join(top, f), os.path.join(target, dos_name(f, taken)))

# About 50 MB of mixed data, the same on every run.
r = random.Random(1)
words = ["".join(r.choice("etaoinshrdlucmfwypvbgk") for _ in range(r.randint(2, 9))) for _ in range(5000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = " ".join(r.choice(words) for _ in range(r.randint(4, 14))) + "\r\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]
mixed = os.path.join(work, "MIXED")
for d in ("DOCS", "BIN"):
    os.makedirs(os.path.join(mixed, d))
for i in range(8):
    open(os.path.join(mixed, "DOCS", "TEXT%d.TXT" % i), "wb").write(text(2_500_000))
for i in range(4):
    open(os.path.join(mixed, "BIN", "NOISE%d.DAT" % i), "wb").write(r.randbytes(2_000_000))
rows = ["%08d,%s,%d,%0.2f\r\n" % (i, r.choice(words), r.randint(0, 10**6), r.random() * 1000)
        for i in range(100000)]
open(os.path.join(mixed, "DOCS", "TABLE.CSV"), "wb").write("".join(rows).encode())
total = k = 0
for name in sorted(os.listdir("/usr/bin")):
    p = os.path.join("/usr/bin", name)
    if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) > 200_000:
        shutil.copyfile(p, os.path.join(mixed, "BIN", "PROG%d.EXE" % k))
        k += 1
        total += os.path.getsize(p)
        if total > 20_000_000:
            break
PY

status=0
pairs=${SGT_BENCH_PAIRS:-7}
for tree in CORPUS MIXED; do
  files=()
  while IFS= read -r f; do files+=("$f"); done < <(cd "$work/$tree" && find . -type f | sed 's|^\./||' | sort)
  clear_ours() { rm -f "$work/OURS.LZH"; }
  clear_theirs() { rm -f "$work/theirs.lzh"; }
  ours() { (cd "$work/$tree" && SGT_DRIVES="C=$work" "$lha" a -m -r 'C:\OURS.LZH'); }
  theirs() { (cd "$work/$tree" && /usr/bin/jlha aq "$work/theirs.lzh" "${files[@]}"); }
  clear_ours && ours >/dev/null
  if ! /usr/bin/lhasa t "$work/OURS.LZH" >/dev/null 2>&1; then
    echo "lzh: the archive of $tree does not pass lhasa's test"
    exit 1
  fi
  size_ours=$(stat -c %s "$work/OURS.LZH")
  clear_theirs && theirs >/dev/null 2>&1
  size_theirs=$(stat -c %s "$work/theirs.lzh")
  mb=$(du -sm "$work/$tree" | cut -f1)
  read -r a b < <(bench_paired_medians "$pairs" clear_ours ours clear_theirs theirs)
  r=$(bench_ratio "$a" "$b")
  echo "lzh create ($tree, ${#files[@]} files, $mb MB): siftgate LHA.EXE a $a s, baseline jlha a $b s, ratio $r (goal: <= 1.5)"
  bench_within "$r" 1.5 || status=1
  s=$(bench_ratio "$size_ours" "$size_theirs" 4)
  echo "lzh size ($tree): siftgate $size_ours bytes, baseline jlha $size_theirs bytes, ratio $s (goal: <= 1.05)"
  bench_within "$s" 1.05 || status=1
done
exit $status
