#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# VX7_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh browser desktop

build=build
flags=(-DCMAKE_BUILD_TYPE=Debug -DVX7_WERROR=ON)
if [ "${VX7_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DVX7_SANITIZE=ON)
fi
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error
