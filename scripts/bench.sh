#!/usr/bin/env bash
# Installs what is missing (with the Danish word list), builds the benchmarks in Release and
# runs them; each prints its figures and its ratios against the reference at the end.
# Arguments go to every benchmark program (for example --benchmark_filter=fuzzy).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX7_BUILD_BENCH=ON -DVX7_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# One core, as the figures are meant (the benchmarks run single-threaded): the last one, which
# is the least likely to serve the machine's interrupts.
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "$(( $(nproc) - 1 ))")
fi
status=0
for program in "$build"/bench/*/*_bench; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "${pin[@]}" "$program" "$@" || status=$?
done
exit $status
