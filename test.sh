#!/usr/bin/env bash
# Installs what is missing, checks the code's layout, builds with warnings as errors, and runs every
# test; checks the Debian package of that build; then the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure. Each step's time is printed as it ends.
# BL4410_SKIP_SANITIZERS=1 leaves the sanitizer pass out. The sanitizer build runs beside the
# release tests, at a lower priority: those mostly wait on serial lines, boards and servers, and the
# tests are written to pass on a machine that builds beside them.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
started=$SECONDS
step_started=$SECONDS
step() {
  echo "test.sh: $1 took $((SECONDS - step_started)) s ($((SECONDS - started)) s in all)"
  step_started=$SECONDS
}

./scripts/install-deps.sh
step "installing"

# A file that differs from .clang-format fails the run, but only after the tests have run.
layout=0
./scripts/check-format.sh || layout=1
step "the layout check"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBL4410_BUILD_TESTS=ON -DBL4410_WERROR=ON
cmake --build build -j"$jobs"
step "the build"

sanitize_pid=
if [ "${BL4410_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBL4410_SANITIZE=ON -DBL4410_BUILD_BENCH=OFF \
    >build-sanitize.log 2>&1
  # The tests and the programs they start; not the desktop program, which no test starts.
  # In a session of its own, so that a failing run ends the whole build with it.
  setsid nice -n 10 cmake --build build-sanitize -j"$jobs" --target bl4410_tests >>build-sanitize.log 2>&1 &
  sanitize_pid=$!
  trap '[ -n "$sanitize_pid" ] && kill -- -"$sanitize_pid" 2>/dev/null || true' EXIT
fi
# Serial tests share the machine's pseudo-terminals and timing; run them one at a time.
(cd build && ctest --output-on-failure --timeout 600)
step "the tests"
# The Debian package of this build, checked and run from its own files.
./scripts/check-package.sh build
step "the package check"

if [ -n "$sanitize_pid" ]; then
  if ! wait "$sanitize_pid"; then
    sanitize_pid=
    tail -n 60 build-sanitize.log >&2
    echo "test.sh: the sanitizer build failed (build-sanitize.log has all of it)" >&2
    exit 1
  fi
  sanitize_pid=
  step "the rest of the sanitizer build"
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure --timeout 900)
  step "the tests under the sanitizers"
fi

if [ "$layout" != 0 ]; then
  echo "test.sh: files differ from .clang-format (see above): scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
