#!/usr/bin/env bash
# Installs what is missing (with the Danish word list and the demo dictionary), builds the
# benchmarks (Release, warnings as errors, nothing else) and runs them: every program of bench/,
# or those named. Each checks every answer it times against what it must be (worked out apart
# from the code it times), prints its figures against the reference in the same run with each
# target, its verdict and the load average, and fails when an answer is wrong. Each also leaves
# its verdicts and checks in a summary file; the run ends with one line that sums them up (the
# figures met, not met and within noise, the answers checked, and which figures were not met)
# and fails when an answer was wrong or a benchmark did not finish. On a shared machine, pin
# them and compare within one run: taskset -c 0,1 bash scripts/bench.sh.
# Usage: scripts/bench.sh [offline_store_bench ...]; extra Google Benchmark flags go in
# VX7_BENCH_FLAGS (for example "--benchmark_filter=complete"), the build's parallel jobs in
# VX7_BENCH_JOBS (3 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench browser demo

build=build-bench
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX7_BUILD_BENCH=ON -DVX7_BUILD_TESTS=ON \
  -DVX7_WERROR=ON "${launcher[@]}" >/dev/null

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for folder in bench/*/; do
    # bench/support holds shared code, no program.
    if [ -f "$folder/CMakeLists.txt" ]; then
      programs+=("$(basename "$folder")_bench")
    fi
  done
fi
cmake --build "$build" -j "${VX7_BENCH_JOBS:-3}" --target "${programs[@]}"

summaries=$(mktemp -d)
trap 'rm -rf "$summaries"' EXIT
status=0
failed=()
for name in "${programs[@]}"; do
  echo "== $name (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  code=0
  program=("$build"/bench/*/"$name")
  # shellcheck disable=SC2086
  VX7_BENCH_SUMMARY="$summaries/$name" "${program[0]}" ${VX7_BENCH_FLAGS:-} || code=$?
  if [ "$code" -ne 0 ]; then
    status=$code
    failed+=("$name (exit $code)")
  elif [ ! -s "$summaries/$name" ]; then
    status=1
    failed+=("$name (no summary)")
  fi
done

# Each summary line: "figure met|not-met|within-noise <name>", "answers <checked> <wrong>
# <name>" or "skipped <name>: <why>".
for name in "${programs[@]}"; do
  if [ -f "$summaries/$name" ]; then sed "s/^/$name /" "$summaries/$name"; fi
done | awk -v failed="$(IFS=';'; echo "${failed[*]:-}")" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  function rest(from,   text, i) { text = $from; for (i = from + 1; i <= NF; ++i) text = text " " $i; return text }
  function add(list, item) { return list == "" ? item : list "; " item }
  $2 == "figure" && $3 == "met" { ++met }
  $2 == "figure" && $3 == "not-met" { ++notMet; notMetList = add(notMetList, $1 ": " rest(4)) }
  $2 == "figure" && $3 == "within-noise" { ++noise; noiseList = add(noiseList, $1 ": " rest(4)) }
  $2 == "answers" { checked += $3; wrong += $4; if ($4 > 0) wrongList = add(wrongList, $1 ": " rest(5) " (" $4 " of " $3 ")") }
  $2 == "skipped" { ++skipped; skippedList = add(skippedList, $1 ": " rest(3)) }
  END {
    line = sprintf("== Summary (load average %s): %d figures met, %d not met, %d within noise; %d answers checked, %d wrong, %d checks skipped.",
                   load, met, notMet, noise, checked, wrong, skipped)
    if (notMet) line = line " Not met: " notMetList "."
    if (noise) line = line " Within noise: " noiseList "."
    if (wrong) line = line " WRONG ANSWERS: " wrongList "."
    if (skipped) line = line " Not checked: " skippedList "."
    if (failed != "") line = line " FAILED: " failed "."
    print line
    exit wrong > 0 ? 1 : 0
  }' || status=1
exit $status
