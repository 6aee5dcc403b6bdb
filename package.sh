#!/usr/bin/env bash
# Installs what is missing, builds the programs and makes the Debian package
# build/package/bl4410_<version>_<arch>.deb (install it with: apt install ./build/package/bl4410_*.deb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target bl4410 bl4410-gang bl4410-cli bl4410-sim package_files
(cd build && cpack)
ls build/package/*.deb
