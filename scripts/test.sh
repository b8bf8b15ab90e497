#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# VX7_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# VX7_SANITIZE=thread with ThreadSanitizer in build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh browser desktop package

build=build
flags=(-DCMAKE_BUILD_TYPE=Debug -DVX7_WERROR=ON)
case "${VX7_SANITIZE:-0}" in
  1)
    build=build-asan
    flags+=(-DVX7_SANITIZE=ON)
    ;;
  thread)
    build=build-tsan
    flags+=(-DVX7_SANITIZE=thread)
    ;;
esac
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
# One test more than processors: many tests spend their time waiting on the browser or the X server.
ctest --test-dir "$build" -j "$((jobs + 1))" --output-on-failure --no-tests=error
