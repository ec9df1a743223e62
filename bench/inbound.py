#!/usr/bin/env python3
"""W5, a whole inbound: times one run of the program over every packet of
an inbound directory, side by side with one W1 run and with a loop of
single runs over the same packets, as a cron job did before a run could
take them all. The three are taken in turn, round after round, so that a
busy machine slows them alike, and all on one CPU (taskset, when there is
one). Before every W1 run and before every run over the inbound, and once
before every loop, the node is reset (the list, both setup files,
START.NUMBER, the record and the log removed).

Usage: inbound.py PROGRAM_DIRECTORY W1_PACKET INBOUND_DIRECTORY RUNS [CPU]

Prints the medians (wall time), the ratio of the run over the inbound to
one W1 run (the target is at most 5x), the loop beside it, and the areas
each ends with.
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

RESET = ('QUORVIEL.TMP', 'QUORVIEL.JNL', 'QUORVIEL.DON', 'ECHOES.TXT', 'BOARDS.TXT', 'START.NUMBER', 'RUN.LOG')
WARMUP = 2


def reset(directory):
    for name in RESET:
        try:
            os.unlink(os.path.join(directory, name))
        except FileNotFoundError:
            pass


def timed(command, cpu):
    if cpu is not None:
        command = ['taskset', '-c', str(cpu)] + command
    start = time.perf_counter()
    # A session of its own: no controlling terminal, so the console text
    # goes to the standard output, which is dropped.
    status = subprocess.call(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    wall = (time.perf_counter() - start) * 1000
    if status != 0:
        raise SystemExit('inbound.py: %s ended with %d' % (' '.join(command[:4]), status))
    return wall


def entries(directory):
    with open(os.path.join(directory, 'ECHOES.TXT'), 'rb') as f:
        return sum(1 for line in f if line.startswith(b'ECHO '))


def main(argv):
    directory, w1, inbound, runs = argv[1], argv[2], argv[3], int(argv[4])
    cpu = argv[5] if len(argv) > 5 else None
    if cpu is not None and shutil.which('taskset') is None:
        cpu = None
    program = os.path.join(directory, 'quorviel')
    packets = sorted(glob.glob(os.path.join(inbound, '*.pkt')))
    loop = ['sh', '-c', 'for p in "$@"; do "%s" "$p" || exit 1; done' % program, 'loop'] + packets
    commands = {
        'W1, one packet': [program, w1],
        'W5, one run over all': [program] + packets,
        'W5, a loop of single runs': loop,
    }
    samples = {name: [] for name in commands}
    areas = {}
    for i in range(WARMUP + runs):
        for name, command in commands.items():
            reset(directory)
            wall = timed(command, cpu)
            if i >= WARMUP:
                samples[name].append(wall)
            areas[name] = entries(directory)
    reset(directory)
    med = {name: statistics.median(s) for name, s in samples.items()}
    w1_median = med['W1, one packet']
    print('W5: %d packets of %d bytes in all, %d runs each, interleaved%s'
          % (len(packets), sum(os.path.getsize(p) for p in packets), runs,
             ', on CPU %s' % cpu if cpu is not None else ''))
    for name in commands:
        print('  %-26s median %8.2f ms (min %8.2f) | x%5.2f W1 | %d areas'
              % (name, med[name], min(samples[name]), med[name] / w1_median, areas[name]))
    print('  target: one run over all <= 5x W1: %s (%.2fx); the loop takes %.1fx the one run'
          % ('met' if med['W5, one run over all'] <= 5 * w1_median else 'NOT MET',
             med['W5, one run over all'] / w1_median,
             med['W5, a loop of single runs'] / med['W5, one run over all']))


if __name__ == '__main__':
    main(sys.argv)
