#!/usr/bin/env bash
# Retakes docs/gang-screenshot.png: bl4410-gang under Xvfb once it has programmed eight simulated
# boards paced at 115200 baud (board 3 rejects every 40th line, board 6 is unplugged after 400
# frames), each slot showing its verdict. Its configuration and settings live in a temporary folder, so the picture
# never shows this machine's own ports or settings. Needs xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BL4410_BIN:-build/bin}
out=docs/gang-screenshot.png
tmp=$(mktemp -d)
display=:$((90 + RANDOM % 100))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/config/bl4410"
for i in 1 2 3 4 5 6 7 8; do
  extra=()
  [ "$i" = 3 ] && extra=(--bad-every 40)
  [ "$i" = 6 ] && extra=(--disconnect-after 400)
  "$bin/bl4410-sim" --link "$tmp/board$i" --start app --baud 115200 "${extra[@]}" >/dev/null &
  pids+=($!)
  echo "COM$i = $tmp/board$i" >>"$tmp/config/bl4410/bl4410.conf"
done
for i in $(seq 9 199); do echo "COM$i = $tmp/none/COM$i" >>"$tmp/config/bl4410/bl4410.conf"; done
echo "production_log = $tmp/production.jsonl" >>"$tmp/config/bl4410/bl4410.conf"
# 1024 records of 16 bytes (16 KiB) behind one extended linear address record.
python3 - "$tmp/firmware.hex" <<'PY'
import sys
def record(kind, address, data):
    b = [len(data), (address >> 8) & 255, address & 255, kind] + list(data)
    return ':' + ''.join('%02X' % x for x in b + [(-sum(b)) & 255])
lines = [record(4, 0, [0, 0])]
lines += [record(0, n * 16, [(n * 7 + k) & 255 for k in range(16)]) for n in range(1024)]
lines.append(':00000001FF')
open(sys.argv[1], 'w').write('\r\n'.join(lines) + '\r\n')
PY
{
  echo "[General]"
  echo "slots=8"
  echo "file=$tmp/firmware.hex"
  echo "runKind=App Write"
  for i in 1 2 3 4 5 6 7 8; do echo "slot$i/port=COM$i"; done
} >"$tmp/config/bl4410/bl4410-gang.ini"
sleep 1

Xvfb "$display" -screen 0 1100x640x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
# BL4410_CONFIG: a bl4410.conf beside the program (as ./run.sh leaves one) is not read.
HOME=$tmp XDG_CONFIG_HOME=$tmp/config BL4410_CONFIG=$tmp/config/bl4410/bl4410.conf "$bin/bl4410-gang" 2>/dev/null &
pids+=($!)
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^bl4410-gang$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "The window did not appear." >&2; exit 1; }
xdotool windowsize "$window" 1100 640
sleep 1
xdotool windowfocus "$window"
xdotool key --window "$window" alt+p   # Program all
# Long enough for every run to end with its verdict.
sleep 9
/usr/bin/import -window root "$out"
echo "$out"
