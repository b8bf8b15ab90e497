#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# VX7_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# VX7_SANITIZE=thread with ThreadSanitizer in build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh browser clang desktop package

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

# The plain build compiles with clang, in less than half the processor time of g++; the sanitizer
# builds with the system's compiler (g++), so that the code stays free of both compilers' warnings.
if [ "$build" = build ]; then
  c_compiler=clang-16
  cxx_compiler=clang++-16
else
  c_compiler=cc
  cxx_compiler=c++
fi

# A build folder configured with another compiler starts afresh: CMake keeps the first one. The
# compilers go by their full paths, which is how CMake records them.
c_compiler=$(command -v "$c_compiler")
cxx_compiler=$(command -v "$cxx_compiler")
cache="$build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx_compiler" "$cache"; then
  rm -rf "$cache" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" \
  "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
# One test more than processors: many tests spend their time waiting on the browser or the X server.
ctest --test-dir "$build" -j "$((jobs + 1))" --output-on-failure --no-tests=error
