#!/usr/bin/env python3
"""Line and branch coverage of src/, tools/ and web/*.cpp after a coverage build's tests, as
gcov counts them: the counters of the runs as nobody (each in a folder of its own) merged into
the build's first, then gcovr's figures per file, exception and unreachable branches left out.
Each file is held to its floor in floors.txt (line and branch percent): a file that falls
below fails the run. What no test can reach is named in unreached.txt, which this prints.

usage: report.py SOURCE_DIR BUILD_DIR RUNS_DIR"""
import json
import os
import shutil
import subprocess
import sys

source, build, runs = (os.path.abspath(a) for a in sys.argv[1:4])
here = os.path.dirname(os.path.abspath(__file__))

# Each run as nobody counted into a tree of its own, mirroring the build's: its counters get
# the build's notes beside them, and gcovr adds every tree's counts together.
trees = [build]
for run in sorted(os.listdir(runs)) if os.path.isdir(runs) else []:
    counted = os.path.join(runs, run) + build
    if not os.path.isdir(counted):
        continue  # a run that ended before it wrote its counters
    for folder, _, files in os.walk(counted):
        for name in files:
            if name.endswith('.gcda'):
                notes = os.path.join(build + folder[len(counted):], name[:-5] + '.gcno')
                if os.path.exists(notes):
                    shutil.copy(notes, folder)
    trees.append(counted)
merged = len(trees) - 1

excluded = [line.split()[0] for line in open(os.path.join(here, 'unreached.txt'))
            if line.strip() and not line.startswith('#') and line.split()[0].endswith('.cpp')]
command = ['gcovr', '--root', source, '--json-summary',
           os.path.join(build, 'coverage.json'), '--exclude-throw-branches',
           '--exclude-unreachable-branches']
for folder in ('src/', 'tools/', r'web/[^/]*\.cpp'):
    command += ['--filter', os.path.join(source, folder)]
for name in excluded:
    command += ['--exclude', os.path.join(source, name)]
subprocess.run(command + trees, check=True, stdout=subprocess.DEVNULL)
shutil.rmtree(runs, ignore_errors=True)
summary = json.load(open(os.path.join(build, 'coverage.json')))

floors = {}
for line in open(os.path.join(here, 'floors.txt')):
    if line.strip() and not line.startswith('#'):
        name, lines, branches = line.split()
        floors[name] = (float(lines), float(branches))

failed = []
print(f'{"file":48} {"lines":>8} {"branches":>9}   ({merged} runs as nobody merged)')
for entry in sorted(summary['files'], key=lambda e: e['filename']):
    name = entry['filename']
    lines, branches = entry['line_percent'], entry.get('branch_percent') or 0.0
    floor = floors.get(name)
    mark = ''
    if floor is None:
        mark = '  (no floor: add one)'
        failed.append(f'{name} has no floor in floors.txt')
    elif lines < floor[0] or branches < floor[1]:
        mark = f'  FELL below {floor[0]:.1f} / {floor[1]:.1f}'
        failed.append(f'{name}: {lines:.1f} / {branches:.1f}, below {floor[0]:.1f} / {floor[1]:.1f}')
    print(f'{name:48} {lines:7.1f}% {branches:8.1f}%{mark}')
print(f'{"all":48} {summary["line_percent"]:7.1f}% {summary["branch_percent"]:8.1f}%')
print('\nnot reached by any test, and why (unreached.txt):')
for line in open(os.path.join(here, 'unreached.txt')):
    if line.strip() and not line.startswith('#'):
        print('  ' + line.rstrip())
for failure in failed:
    print('FAILED', failure)
sys.exit(1 if failed else 0)
