#!/usr/bin/env python3
# bench_logsummary's peer: log-summary's figures with Python's json module (per day and file: runs, clean, with errors,
# failed, the median program time; per job: runs and each number's latest state).
import collections, json, statistics, sys
days, times, jobs, states = collections.defaultdict(lambda: [0, 0, 0, 0]), collections.defaultdict(list), collections.Counter(), {}
with open(sys.argv[1], 'rb') as log:
    for line in log:
        r = json.loads(line)
        if r.get('result') in (None, 'refused') or not r.get('sha256'):
            continue  # a refused board, a station's event, the entry alone
        row = days[r['start'][:10], r['sha256']]; row[0] += 1
        row[{'completed': 1, 'completed with errors': 2}.get(r['result'], 3)] += 1
        if r['result'].startswith('completed') and r.get('programtime') is not None:
            times[r['start'][:10], r['sha256']].append(r['programtime'])
        if r.get('job'):
            jobs[r['job']['name']] += 1
            if r.get('serial') and r.get('serial_state'):
                states[r['job']['name'], r['serial']['number']] = r['serial_state']
for key, row in sorted(days.items()):
    print(*key, *row, statistics.median(times[key]) if times[key] else '---')
print(dict(jobs), collections.Counter(states.values()))
