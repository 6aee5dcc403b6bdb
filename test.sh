#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; checks the Debian package of that build;
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBL4410_BUILD_TESTS=ON
cmake --build build -j"$jobs"
# Serial tests share the machine's pseudo-terminals and timing; run them one at a time.
(cd build && ctest --output-on-failure --timeout 600)
# The Debian package of this build, checked and run from its own files.
./scripts/check-package.sh build

if [ "${BL4410_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBL4410_SANITIZE=ON -DBL4410_BUILD_BENCH=OFF
  cmake --build build-sanitize -j"$jobs"
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure --timeout 900)
fi
