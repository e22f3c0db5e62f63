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
