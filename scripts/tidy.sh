#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the project's own sources in a build's
# compile_commands.json (generated code left out) and exits non-zero on any finding.
# Usage: scripts/tidy.sh [BUILD_DIR] [REGEX]  (default: build, every file under src/; REGEX picks
# others, e.g. 'src/serial/' or 'tests/'; test files that include their .moc need a build first).
# It takes some 10 s of a core per file, about 15 minutes on two cores for src/, so it is not part
# of ./test.sh: run it on what you changed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
filter=${2:-}
[ -f "$build/compile_commands.json" ] ||
  { echo "tidy: no $build/compile_commands.json: configure a build there first (see README)" >&2; exit 2; }
command -v run-clang-tidy >/dev/null ||
  { echo "tidy: run-clang-tidy not found (apt-get install clang-tidy)" >&2; exit 2; }
# Files by absolute path under this tree only: the build's moc output stays out.
regex="^$(pwd)/src/.*\\.cpp\$"
if [ -n "$filter" ]; then
  regex="^$(pwd)/[^ ]*${filter}[^ ]*\\.cpp\$"
fi
exec run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$regex"
