#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program against the simulated board.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBL4410_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"
if [ -x build/bin/bl4410 ]; then
  exec ./scripts/run-with-sim.sh
fi
echo "Built the libraries; the desktop program is not there yet."
