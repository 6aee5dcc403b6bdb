#!/usr/bin/env bash
# Runs the desktop program against the simulated board: bl4410-sim on a new pseudo-terminal,
# COM5 mapped to it in build/bin/bl4410.conf, the board stopped when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BL4410_BIN:-build/bin} # another build's bin folder, if given
conf=$bin/bl4410.conf
port=COM5
for program in bl4410 bl4410-sim; do
  [ -x "$bin/$program" ] || { echo "$bin/$program is missing: build first (./run.sh)." >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bl4410-sim.XXXXXX")
link=$tmp/ttyBL4410
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The board must expect the entry guard the program sends.
guard=A5C3
if [ -f "$conf" ]; then
  configured=$(sed -n 's/^[[:space:]]*entry_guard[[:space:]]*=[[:space:]]*\([0-9A-Fa-f]\{4\}\).*/\1/p' "$conf" | tail -n 1)
  [ -n "$configured" ] && guard=$configured
fi

"$bin/bl4410-sim" --start app --guard "$guard" --link "$link" >"$tmp/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$link" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "bl4410-sim did not start." >&2; exit 1; }
  sleep 0.1
done
[ -e "$link" ] || { echo "bl4410-sim made no device in time." >&2; exit 1; }

# Keep whatever else the configuration says; only the simulator's port line is ours.
{
  [ -f "$conf" ] && grep -v -i "^[[:space:]]*$port[[:space:]]*=" "$conf" | grep -v '^# Simulated board' || true
  echo "# Simulated board, written by scripts/run-with-sim.sh"
  echo "$port = $link"
} >"$conf.new"
mv "$conf.new" "$conf"

echo "Simulated board on $(cat "$tmp/sim.out") as $port; choose $port in the port list."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (xvfb-run), so the window is not visible."
  xvfb-run -a "$bin/bl4410"
else
  "$bin/bl4410"
fi
