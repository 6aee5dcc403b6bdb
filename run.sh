#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated board, and starts the program
# with the board on a pseudo-terminal mapped to COM5.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target bl4410 bl4410-sim bl4410-cli
exec ./scripts/run-with-sim.sh
