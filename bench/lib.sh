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

# The lower of a time and the best so far (the time itself when there is none yet).
bench_lower() {  # time best
  if [ -z "$2" ] || awk -v t="$1" -v b="$2" 'BEGIN { exit !(t < b) }'; then echo "$1"; else echo "$2"; fi
}

# Wall time of one run of a command, in seconds (its output discarded).
bench_time() {  # command...
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'
}

# The best wall time of five runs of a command.
bench_best_of() {  # command...
  local best="" _
  for _ in 1 2 3 4 5; do best=$(bench_lower "$(bench_time "$@")" "$best"); done
  echo "$best"
}

# The median of the numbers given.
bench_median() {  # value...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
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

# Runs two commands (functions) in turn, count pairs, so that both meet the
# same load on the machine; prints the median time of each: "a b".
bench_paired_medians() {  # count command_a command_b
  local a=() b=() _
  for _ in $(seq "$1"); do
    a+=("$(bench_time "$2")")
    b+=("$(bench_time "$3")")
  done
  echo "$(bench_median "${a[@]}") $(bench_median "${b[@]}")"
}
