#!/usr/bin/env bash
# Checks the Debian package made from an existing build: lintian without errors, the manual pages
# (bl4410.conf(5) and bl4410job(5) among them) drawn without warnings, the changelog made from
# NEWS.md, the desktop entry and the metainfo valid, then, from the package's files alone extracted into a temporary root,
# bl4410-cli --version, ports and a write against the package's own bl4410-sim, the bash
# completion, and the tester window started offscreen for a moment, with the configuration in the
# per-user folder. Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build}" && pwd)

fail() { echo "package check: $*" >&2; exit 1; }

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack could not make the package"
deb=$(ls "$build"/package/bl4410_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package check: $deb"

# lintian lists what it finds; only errors fail the check.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bl4410-package.XXXXXX")
sim_pid=
window_pid=
cleanup() {
  for pid in $window_pid $sim_pid; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

root=$tmp/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
share=$root/usr/share
for program in bl4410 bl4410-gang bl4410-cli bl4410-sim; do
  [ -x "$bin/$program" ] || fail "$program is not in /usr/bin"
  [ -s "$share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for page in bl4410.conf bl4410job; do
  [ -s "$share/man/man5/$page.5.gz" ] || fail "no manual page $page(5)"
done
# Every page renders without a warning of groff's.
for page in "$share"/man/man1/*.gz "$share"/man/man5/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot show $page"
  [ -z "$warnings" ] || fail "the manual page $(basename "$page") draws warnings: $warnings"
done
# The package's changelog is NEWS.md's: one entry per release, the newest this package's version.
changelog=$share/doc/bl4410/changelog.gz
newest=$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version) || fail "the package's changelog does not parse"
[ "$newest" = "$version" ] || fail "the package's changelog names $newest first, not $version"
for release in $(sed -n 's/^## \([0-9][0-9.]*\) (.*/\1/p' "$source_dir/NEWS.md"); do
  zgrep -q "^bl4410 ($release) " "$changelog" || fail "the package's changelog lacks the release $release of NEWS.md"
done
desktop-file-validate "$share"/applications/*.desktop || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml || fail "the metainfo is not valid"
[ -s "$share/icons/hicolor/scalable/apps/bl4410.svg" ] || fail "no icon"
for tree in "$source_dir" "$build"; do
  if grep -rlF "$tree" "$root" >/dev/null; then
    fail "files of the package name $tree: $(grep -rlF "$tree" "$root" | tr '\n' ' ')"
  fi
done

# Every command and exit status of bl4410-cli is in its manual page.
page=$(zcat "$share/man/man1/bl4410-cli.1.gz")
for command in $("$bin/bl4410-cli" --help | sed -n '/^Commands:/,/^[^ ]/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  grep -q "^\.SS $command\$" <<<"$page" || fail "the manual page of bl4410-cli lacks the command $command"
done
grep -q "130" <<<"$page" || fail "the manual page of bl4410-cli lacks the exit statuses"

# From here on only the extracted root runs, from a folder of its own, with a home of its own.
cd "$tmp"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config
export PATH=$bin:/usr/bin:/bin
mkdir -p "$XDG_CONFIG_HOME/bl4410"

first=$(bl4410-cli --version | head -n 1)
[ "$first" = "bl4410-cli $version" ] || fail "bl4410-cli --version says '$first', not 'bl4410-cli $version'"

bl4410-sim --link "$tmp/board" --start boot --image "$tmp/board.hex" >"$tmp/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$tmp/board" ] && break
  kill -0 "$sim_pid" 2>/dev/null || fail "bl4410-sim did not start"
  sleep 0.1
done
[ -e "$tmp/board" ] || fail "bl4410-sim made no device"

# Every port name points at a path of this check: no scan reaches the machine's serial devices.
conf=$XDG_CONFIG_HOME/bl4410/bl4410.conf
for n in $(seq 199); do
  if [ "$n" = 7 ]; then echo "COM7 = $tmp/board"; else echo "COM$n = $tmp/no-port-$n"; fi
done >"$conf"

ports=$(bl4410-cli ports) || fail "bl4410-cli ports failed: $ports"
grep -q "^COM7 \+$tmp/board " <<<"$ports" || fail "ports does not list the board: $ports"
grep -qxF "configuration  $conf" <<<"$ports" || fail "ports does not name $conf: $ports"

printf ':020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n' >"$tmp/firmware.hex"
summary=$(bl4410-cli write "$tmp/firmware.hex" --port COM7 2>/dev/null) || fail "write failed: $summary"
grep -q ": completed  Ba 1 " <<<"$summary" || fail "write did not complete: $summary"
# The board answers first and writes its image after: it says when the image is in place.
for _ in $(seq 100); do
  grep -qx "image written 1" "$tmp/sim.out" && break
  sleep 0.1
done
grep -q ":0400000001020304F2" "$tmp/board.hex" || fail "the board did not take the record"

# The bash completion offers the commands and a command's options.
completions=$(bash -c '
  source "$1"
  COMP_WORDS=(bl4410-cli wr); COMP_CWORD=1; _bl4410_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(bl4410-cli write --no); COMP_CWORD=2; _bl4410_cli; echo "${COMPREPLY[*]}"
' completion "$share/bash-completion/completions/bl4410-cli")
[ "$completions" = $'write\n--no-erase --no-log' ] || fail "bash completion offers: $completions"

# The tester window: it reads its settings file in the per-user folder, never beside itself.
QT_QPA_PLATFORM=offscreen bl4410 >"$tmp/window.out" 2>&1 &
window_pid=$!
for _ in $(seq 300); do
  [ -e "$XDG_CONFIG_HOME/bl4410/bl4410.ini" ] && break
  kill -0 "$window_pid" 2>/dev/null || fail "the tester window ended: $(cat "$tmp/window.out")"
  sleep 0.1
done
[ -e "$XDG_CONFIG_HOME/bl4410/bl4410.ini" ] || fail "the tester window made no settings file"
kill -0 "$window_pid" 2>/dev/null || fail "the tester window ended: $(cat "$tmp/window.out")"
[ ! -e "$bin/bl4410.ini" ] || fail "the installed program wrote beside itself"
[ -z "$(find "$root" -newer "$deb" -type f)" ] || fail "something wrote into the package's files"

echo "package check: passed ($deb)"
