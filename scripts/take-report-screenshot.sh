#!/usr/bin/env bash
# Retakes docs/screens/report.png: the report page of a demonstration line (two stations of a
# four-slot gang, one shift, one job with serial numbers and labels, slot 3 of the second station
# worn, a few retests), made by bl4410-cli report and taken by headless Chromium with networking
# off. The logs are written here by awk with a fixed seed, so the picture is the same each time.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BL4410_BIN:-build/bin}
out=docs/screens/report.png
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bl4410-report-shot.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

for station in line7-a line7-b; do
  awk -v station="$station" 'BEGIN {
    srand(station == "line7-a" ? 7 : 11)
    t = 6 * 3600
    for (i = 0; i < 260; i++) {
      t += 40 + int(rand() * 120)
      slot = 1 + i % 4
      r = rand()
      worn = station == "line7-b" && slot == 3 ? 0.12 : 0
      if (r < 0.90 - worn) result = "completed"
      else if (r < 0.93 - worn / 2) result = "completed with errors"
      else { split("no answer to a line,erase refused,port lost,no bootloader entry answer,stopped", ends, ","); result = ends[1 + int(rand() * 5)] }
      completed = result ~ /^completed/
      errors = result == "completed with errors" ? "\"01  s  '"'"':nn'"'"' Checksum mismatch, frame rejected           $:101F3000[cr]\"" : ""
      board = (i % 17 == 16) ? i - 3 : i
      serial = (station == "line7-a" ? 20000 : 30000) + i
      printf "{\"id\":\"%s-%d\",\"start\":\"2026-12-17T%02d:%02d:%02d.000Z\",\"station\":\"%s\",\"port\":\"COM%d\",\"window\":\"Slot %d\",", station, i, int(t / 3600), int(t / 60) % 60, t % 60, station, 32 + slot, slot
      printf "\"file\":\"/srv/jobs/app-2.1.hex\",\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\",\"job\":{\"name\":\"app21\",\"sha256\":\"2c26b46b\"},"
      printf "\"serial\":{\"number\":\"%d\",\"bytes\":\"%08X\",\"address\":\"0x0000F000\"},\"serial_state\":\"%s\",\"label\":\"PCB-%s-%05d\",", serial, serial, result == "completed" ? "programmed" : "failed", station, board
      printf "\"run\":\"App Write\",\"result\":\"%s\",\"errorlist\":[%s],\"programtime\":%s}\n", result, errors, completed ? sprintf("%.3f", 4.4 + rand() * (slot == 3 && station == "line7-b" ? 3 : 1)) : "null"
    }
  }' >"$tmp/$station.jsonl"
done
printf 'firmware = app-2.1.hex\nserial_first = 20000\nserial_last = 39999\nserial_failed = burn\n' >"$tmp/app21.bl4410job"

TZ=Europe/Berlin "$bin/bl4410-cli" report "$tmp/line7-a.jsonl" "$tmp/line7-b.jsonl" --job "$tmp/app21.bl4410job" \
  -o "$tmp/report.html"
chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$tmp/profile" --proxy-server=127.0.0.1:9 \
  --host-resolver-rules='MAP * ~NOTFOUND' --disable-background-networking --no-first-run \
  --hide-scrollbars --window-size=1280,1900 --screenshot="$tmp/report.png" "file://$tmp/report.html" 2>/dev/null
cp "$tmp/report.png" "$out"
echo "$out"
