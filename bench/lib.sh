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
# every run of the first side its untimed set-up runs (":" for none). A side is
# a function that prints the seconds of one run (bench_time of a command, or a
# time the program measured itself). Prints "median-of-first median-of-second".
bench_paired_times() {  # pairs setup first-timer second-timer
  local pairs=$1 setup=$2 first=$3 second=$4 i a=() b=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      "$setup" >/dev/null 2>&1
      a+=("$("$first")")
      b+=("$("$second")")
    else
      b+=("$("$second")")
      "$setup" >/dev/null 2>&1
      a+=("$("$first")")
    fi
  done
  echo "$(bench_median "${a[@]}") $(bench_median "${b[@]}")"
}

# The same for two whole commands (functions or programs without arguments),
# each run timed alone by its wall time.
bench_paired_medians() {  # pairs setup first second
  local bench_first=$3 bench_second=$4
  bench_time_first() { bench_time "$bench_first"; }
  bench_time_second() { bench_time "$bench_second"; }
  bench_paired_times "$1" "$2" bench_time_first bench_time_second
}
