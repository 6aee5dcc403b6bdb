#!/usr/bin/env bash
# Retakes docs/screenshot.png: the tester window under Xvfb against the simulated board, after
# choosing COM5, pressing Ping and "(b) App Entry", typing "$?" and Enter as immediate keys, and
# pressing "(a) dd = Nominal".
# Needs xvfb, xdotool and imagemagick. The clicks go to fixed points of the window's layout
# (Xvfb has no window manager, so the window sits at 0,0); move them if the layout changes.
set -euo pipefail
cd "$(dirname "$0")/.."
export BL4410_BIN=${BL4410_BIN:-build/bin}
out=docs/screenshot.png
display=:$((90 + RANDOM % 100))

Xvfb "$display" -screen 0 1024x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
run_pid=
window=
cleanup() {
  # Ending the program ends run-with-sim.sh, which stops the board.
  if [ -n "$window" ]; then
    program_pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
    [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null || true
  fi
  [ -n "$run_pid" ] && wait "$run_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1

./scripts/run-with-sim.sh >/dev/null &
run_pid=$!
for _ in $(seq 100); do
  window=$(xdotool search --name '^Bootloader 4410 tester' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "The tester window did not appear." >&2; exit 1; }
sleep 1

click() { xdotool mousemove --sync "$1" "$2" click 1; sleep "${3:-0.5}"; }
click 72 766          # port list
xdotool type --delay 50 COM5
xdotool key Return
sleep 0.5
click 155 766         # Ping
click 55 347          # (b) App Entry
click 165 217 0.2     # immediate keys
xdotool type --delay 100 '$?'
xdotool key Return
sleep 0.5
click 248 77 1        # (a) dd = Nominal
xdotool mousemove 480 800
sleep 0.3

mkdir -p docs
/usr/bin/import -window "$window" "$out"
echo "Wrote $out"
