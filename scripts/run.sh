#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts vx7.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh browser demo
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX7_BUILD_TESTS=OFF >/dev/null
cmake --build build-run -j "$(nproc)"

if [ -x build-run/src/entrypoint/vx7.exe ]; then
  exec build-run/src/entrypoint/vx7.exe "$@"
fi
echo "vx7 cannot run yet: the main program (its window, session and local API) is not built so far."
echo "What exists is its foundation and libraries; 'bash scripts/test.sh' builds and tests them."
