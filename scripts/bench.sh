#!/usr/bin/env bash
# Installs what is missing (with the Danish word list), builds the benchmarks (Release) and runs
# them: every program of bench/, or those named. Each prints its figures and its ratios against
# a reference at the end.
# Usage: scripts/bench.sh [offline_store_bench ...]; extra Google Benchmark flags go in
# VX7_BENCH_FLAGS (for example "--benchmark_filter=complete").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench browser

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX7_BUILD_BENCH=ON -DVX7_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for program in "$build"/bench/*/*_bench; do
    programs+=("$(basename "$program")")
  done
fi
status=0
for name in "${programs[@]}"; do
  echo "== $name"
  # shellcheck disable=SC2086
  "$build"/bench/*/"$name" ${VX7_BENCH_FLAGS:-} || status=$?
done
exit $status
