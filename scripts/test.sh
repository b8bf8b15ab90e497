#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# VX7_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
# VX7_SANITIZE=thread with ThreadSanitizer in build-tsan/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh browser clang desktop package
source scripts/build-folders.sh
jobs=$(nproc)
# The compilers' heap in huge pages where the system offers them on request: clang then compiles
# in a tenth less time, with fewer page faults and TLB misses (g++ maps its own memory, which
# prepare_product_build_environment puts in huge pages). The tests run without it, as the
# programs do for their users.
build_environment=(env "GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1")

case "${VX7_SANITIZE:-0}" in
  1)
    build=build-asan
    flags=(-DVX7_SANITIZE=ON)
    ;;
  thread)
    build=build-tsan
    flags=(-DVX7_SANITIZE=thread)
    ;;
  *)
    build=build
    ;;
esac

if [ "$build" = build ]; then
  # The tests and tools compile with clang, in less than half the processor time of g++.
  # Without debug information, a tenth less to compile: a failed check names its file and line
  # all the same, and the sanitizer builds keep line tables for their reports. A folder made
  # earlier keeps what it was made with.
  debug_flags=()
  if [ ! -f build/CMakeCache.txt ]; then
    debug_flags=(-DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_CXX_FLAGS_DEBUG=-g0)
  fi
  # Configured beside the programs' folder and while they compile: configuring takes one
  # processor for seconds, and needs nothing of theirs but the folder's name.
  configure_build build clang-16 clang++-16 -DCMAKE_BUILD_TYPE=Debug -DVX7_WERROR=ON "${debug_flags[@]}" \
    -DVX7_PRODUCT_BUILD="$PWD/$product_build" &
  configuring=$!
  # The programs as users run them (scripts/run.sh's build), first: the tests run these programs
  # and link these libraries of theirs, which are compiled once.
  configure_product_build
  prepare_product_build_environment
  "${product_build_environment[@]}" cmake --build "$product_build" -j "$jobs" --target vx7_installed
  wait "$configuring"
else
  # The sanitizer builds test their own programs, built with the system's compiler (g++).
  configure_build "$build" cc c++ -DCMAKE_BUILD_TYPE=Debug -DVX7_WERROR=ON "${flags[@]}" -DVX7_PRODUCT_BUILD=
fi
"${build_environment[@]}" cmake --build "$build" -j "$jobs"
# Two tests more than processors: many tests spend their time waiting on the browser or the X server.
ctest --test-dir "$build" -j "$((jobs + 2))" --output-on-failure --no-tests=error
