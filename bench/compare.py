#!/usr/bin/env python3
"""Times several builds of the program on one packet, their runs taken in
turn so that a busy machine slows them all alike. Each DIRECTORY is a
program directory holding a `quorviel` binary and its QUORVIEL.CTL; the
list, the setup files and START.NUMBER are removed before every run.

With KEEP_SETUP=1 in the environment the setup files stay from run to run
(they grow by each run's entries), as on a node whose setup files exist.

Usage: compare.py PACKET RUNS DIRECTORY...
"""
import os
import statistics
import subprocess
import sys
import time

RESET = ('QUORVIEL.TMP', 'QUORVIEL.DON', 'ECHOES.TXT', 'BOARDS.TXT', 'START.NUMBER', 'RUN.LOG')
if os.environ.get('KEEP_SETUP') == '1':
    RESET = ('QUORVIEL.TMP', 'QUORVIEL.DON', 'START.NUMBER', 'RUN.LOG')
WARMUP = 2


def run_once(directory, packet):
    for name in RESET:
        try:
            os.unlink(os.path.join(directory, name))
        except FileNotFoundError:
            pass
    start = time.perf_counter()
    child = subprocess.Popen([os.path.join(directory, 'quorviel'), packet],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit('%s failed on %s' % (directory, packet))
    return wall * 1000, usage.ru_utime * 1000, usage.ru_stime * 1000


def main(argv):
    packet, runs, directories = argv[1], int(argv[2]), argv[3:]
    results = {d: [] for d in directories}
    for i in range(WARMUP + runs):
        for d in directories:
            sample = run_once(d, packet)
            if i >= WARMUP:
                results[d].append(sample)
    for d in directories:
        wall, user, system = zip(*results[d])
        print('%-24s wall median %8.2f ms (min %8.2f) | user %7.2f ms | system %7.2f ms'
              % (os.path.basename(d.rstrip('/')), statistics.median(wall), min(wall),
                 statistics.median(user), statistics.median(system)))


if __name__ == '__main__':
    main(sys.argv)
