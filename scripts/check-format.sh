#!/usr/bin/env bash
# Lists the C++ files of the repository that differ from what .clang-format makes of them, with the
# command that formats them, and exits 1 when there is any. Usage: scripts/check-format.sh [--fix]
# (--fix formats those files in place). CLANG_FORMAT names another clang-format than the one on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
  { echo "check-format: $clang_format not found (apt-get install clang-format)" >&2; exit 2; }

# --dry-run writes nothing: it reports each place that would change as "FILE:LINE:COL: error: ..."
# (to a file: its messages through a pipe may come out interleaved).
report=$(mktemp "${TMPDIR:-/tmp}/check-format.XXXXXX")
trap 'rm -f "$report"' EXIT
git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$clang_format" --style=file --dry-run --Werror 2>"$report" >/dev/null || true
differing=$(sed -n 's/^\([^ :]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if [ -z "$differing" ]; then
  echo "check-format: every C++ file follows .clang-format"
  exit 0
fi
count=$(wc -l <<<"$differing")
if [ "${1:-}" = --fix ]; then
  xargs "$clang_format" --style=file -i <<<"$differing"
  echo "check-format: formatted $count files"
  exit 0
fi
echo "check-format: $count files differ from .clang-format:" >&2
sed 's/^/  /' <<<"$differing" >&2
echo "Format them with: scripts/check-format.sh --fix" >&2
exit 1
