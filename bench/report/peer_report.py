#!/usr/bin/env python3
# bench_report's peer: the report's main figures from production logs with Python's json module (runs per job,
# first-pass and final yield per board, per-station and per-hour counts, run ends ranked).
import collections, json, sys
runs, stations, hours, ends = (collections.Counter() for _ in range(4))
boards = {}
for path in sys.argv[1:]:
    with open(path, 'rb') as log:
        for line in log:
            r = json.loads(line)
            if r.get('result') in (None, 'refused'):
                continue  # a refused board or a station's event: no run
            job, passed = (r.get('job') or {}).get('name'), r['result'] == 'completed'
            runs[job] += 1; stations[r.get('station'), passed] += 1; hours[r['start'][:13], passed] += 1; ends[r['result']] += 1
            board = r.get('label') or (r.get('serial') or {}).get('number')
            if board:
                boards[job, board] = (boards.get((job, board), (passed,))[0], passed)
first, final = sum(b[0] for b in boards.values()), sum(b[1] for b in boards.values())
print(dict(runs), len(boards), first, final, len(stations), len(hours), ends.most_common())
