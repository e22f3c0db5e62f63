# Shared by the bench/run_*.sh scripts (sourced from the source tree's root).

# The optimised build the benchmarks use (bench/run makes it first).
build=${SGT_BENCH_BUILD:-$PWD/build-bench}

# Prints the path of a program of the optimised build, building it when missing.
bench_program() {  # target
  local program=$build/bin/$1
  if [ ! -x "$program" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target "$1" >/dev/null
  fi
  echo "$program"
}

# a / b with the given number of decimals (default 2).
bench_ratio() {  # a b [decimals]
  awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'
}

# Succeeds when the value is within the goal.
bench_within() {  # value goal
  awk -v v="$1" -v g="$2" 'BEGIN { exit !(v <= g) }'
}

# Wall time of one run of a command, in seconds (its output discarded).
bench_time() {  # command...
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}

# The median of the numbers given.
bench_median() {  # value...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The method every benchmark reports by: medians of paired, alternating runs.
# Runs `pairs` pairs of the two sides, the order swapped every other pair so
# that neither side always runs first (on a warmer or a cooler machine); before
# every run of a side its untimed set-up runs (":" for none). A side is a
# function that prints the seconds of one run (bench_time of a command, or a
# time the program measured itself). Prints "median-of-first median-of-second".
bench_paired_times() {  # pairs first-setup first-timer second-setup second-timer
  local pairs=$1 i a=() b=() t
  for ((i = 0; i < pairs; i++)); do
    for side in first second; do
      if [ $((i % 2)) -eq 1 ]; then side=$([ "$side" = first ] && echo second || echo first); fi
      if [ "$side" = first ]; then
        "$2" >/dev/null 2>&1
        t=$("$3")
        a+=("$t")
      else
        "$4" >/dev/null 2>&1
        t=$("$5")
        b+=("$t")
      fi
    done
  done
  echo "$(bench_median "${a[@]}") $(bench_median "${b[@]}")"
}

# The same for two whole commands (functions or programs without arguments),
# each run timed alone by its wall time.
bench_paired_medians() {  # pairs first-setup first second-setup second
  local bench_first=$3 bench_second=$5
  bench_time_first() { bench_time "$bench_first"; }
  bench_time_second() { bench_time "$bench_second"; }
  bench_paired_times "$1" "$2" bench_time_first "$4" bench_time_second
}

# The upload of the whole-pass benchmarks: 2,000 small text files, as a BBS
# upload has them, in the root of a ZIP archive made at the path given.
bench_make_big_zip() {  # archive scratch_dir
  mkdir -p "$2"
  (
    cd "$2"
    for i in $(seq 1 2000); do
      printf 'File %d of the upload\r\n%s\r\n' "$i" "$(printf '%0200d' "$i")" >"F$i.TXT"
    done
    zip -q -X "$1" ./*.TXT
  )
}

# The small upload of the fixed-cost benchmarks: three files, a FILE_ID.DIZ
# among them, about 60 KB of text.
bench_make_small_zip() {  # archive scratch_dir
  mkdir -p "$2"
  (
    cd "$2"
    printf 'SiftGate benchmark board\r\n' >README.TXT
    printf 'Three small files of an upload\r\n' >FILE_ID.DIZ
    head -c 20000 /dev/urandom | od -An -tx1 >DATA.TXT
    zip -q -X "$1" README.TXT FILE_ID.DIZ DATA.TXT
  )
}

# The board of the whole-pass benchmarks: drive C: with the node, upload,
# work and holding directories, and SGT.CFG in the node directory with the
# defaults of the end-to-end tests, lines changed by name=value.
bench_make_board() {  # board_dir [name=value...]
  local board=$1
  shift
  mkdir -p "$board/PCB" "$board/UP" "$board/SGTWORK" "$board/HOLD" "$board/VIRUS"
  python3 - "$PWD/tests/e2e" "$board/PCB/SGT.CFG" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import sgt_harness
values = dict(arg.split("=", 1) for arg in sys.argv[3:])
with open(sys.argv[2], "w", newline="") as f:
    f.write("".join(line + "\r\n" for line in sgt_harness.config_lines(**values)))
PY
}

# For the whole-pass benchmarks: SIFTGATE and the stand-ins of the optimised
# build, made when missing. Fails (after saying so under the benchmark's name)
# when PKUNZIP.EXE is not built, so that the caller can skip.
bench_pass_build() {  # name
  if [ ! -x "$build/bin/siftgate" ] || [ ! -x "$build/dos/COMMAND.COM" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSGT_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 >/dev/null
  fi
  if [ ! -x "$build/dos/PKUNZIP.EXE" ]; then
    echo "$1: PKUNZIP.EXE is not built; skipped"
    return 1
  fi
}

# The three pieces of a whole-pass benchmark over a ZIP upload on a board of
# bench_make_board: the pass's input as PCBoard leaves it (the upload and its
# description, no result files), made before each pass and not timed; one pass
# of siftgate over it (SGT_TIMER=fast, swapping as the board's SGT.CFG says);
# and the baseline, the bare calls `unzip -t` and then `unzip -o` into an empty
# directory, which bench_unzip_baseline_setup empties before each run, untimed
# (the tidy-up is two program starts more, nothing of the archivers' work).
bench_pass_input() {  # board archive description
  local name
  name=$(basename "$2")
  cp "$2" "$1/UP/$name"
  printf '%-12s  %7s            %s\r\n' "$name" "" "$3" >"$1/PCB/UPDESC"
  rm -f "$1/PCB/PCBPASS.TXT" "$1/PCB/PCBFAIL.TXT" "$1/PCB/REJECTS.TXT"
}
bench_one_pass() {  # board program upload-name
  (cd "$1/PCB" && unset COMSPEC && SGT_DRIVES="C=$1" SGT_TIMER=fast \
     exec "$2" SGT.CFG "C:\\UP\\$3" UPLOAD 'C:\PCB\UPDESC' /L </dev/null)
}
bench_unzip_baseline_setup() {  # directory
  rm -rf "$1"
  mkdir -p "$1"
}
bench_unzip_baseline() {  # archive directory
  unzip -t "$1" && unzip -o "$1" -d "$2"
}

bench_check_pass() {  # name board setup pass
  # One untimed pass first: a benchmark of a pass that rejects its upload
  # would measure the wrong work.
  "$3" >/dev/null 2>&1
  "$4" >/dev/null 2>&1
  if [ ! -e "$2/PCB/PCBPASS.TXT" ]; then
    echo "$1: the pass did not pass the upload"
    exit 1
  fi
}
