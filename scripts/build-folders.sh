# Sourced by the scripts that build: how each build folder is configured, in one place.

# configure_build FOLDER C-COMPILER C++-COMPILER CMAKE-OPTION...: configures the folder with the
# compilers (commands on the PATH) and the options. A folder configured earlier with another
# compiler starts afresh: CMake keeps the first one. The compilers go by their full paths, which is
# how CMake records them.
configure_build() {
  local folder=$1 c_compiler cxx_compiler
  c_compiler=$(command -v "$2")
  cxx_compiler=$(command -v "$3")
  shift 3
  local cache="$folder/CMakeCache.txt"
  if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx_compiler" "$cache"; then
    rm -rf "$cache" "$folder/CMakeFiles"
  fi
  cmake -S . -B "$folder" -G Ninja -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" "$@" >/dev/null
}

# The programs as users run them: built by the system's compiler (g++), optimised as the package
# and an install are (Release), warnings as errors. scripts/run.sh starts them and the test
# command tests them; both configure the folder alike, so that neither has it configured or
# built afresh after the other.
product_build=build-run
configure_product_build() {
  configure_build "$product_build" cc c++ -DCMAKE_BUILD_TYPE=Release -DVX7_BUILD_TESTS=OFF -DVX7_WERROR=ON
}

# What the programs' folder builds under: g++ keeps its memory in huge pages
# (scripts/huge_pages.c), and compiles the programs in an eighth less time where the system gives
# huge pages only on request. Sets product_build_environment, a command prefix.
prepare_product_build_environment() {
  product_build_environment=(env)
  local library="$PWD/$product_build/huge-pages.so"
  # The loader takes spaces and colons for separators between the libraries it preloads.
  case "$library" in *[[:space:]:]*) return ;; esac
  if [ ! -f "$library" ] || [ scripts/huge_pages.c -nt "$library" ]; then
    mkdir -p "$product_build"
    cc -O2 -shared -fPIC -o "$library" scripts/huge_pages.c
  fi
  product_build_environment=(env "LD_PRELOAD=$library${LD_PRELOAD:+:$LD_PRELOAD}")
}
