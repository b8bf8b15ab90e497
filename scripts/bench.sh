#!/usr/bin/env bash
# Installs what is missing (with the Danish word list and the demo dictionary), builds the
# benchmarks (Release, warnings as errors, nothing else) and runs them: every program of bench/,
# or those named. Each checks every answer it times against its reference, prints its figures
# against the reference in the same run with each target, its verdict and the load average, and
# fails when an answer differs. On a shared machine, pin them and compare within one run:
# taskset -c 0,1 bash scripts/bench.sh.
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

status=0
for name in "${programs[@]}"; do
  echo "== $name (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  # shellcheck disable=SC2086
  "$build"/bench/*/"$name" ${VX7_BENCH_FLAGS:-} || status=$?
done
exit $status
