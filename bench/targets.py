#!/usr/bin/env python3
"""The performance targets in one interleaved session: the program beside
its floors, every command of a workload taken in turn round after round so
that a busy machine slows them all alike, the whole session pinned to one
CPU (as `taskset -c CPU` pins it: the children inherit the affinity).

Per workload it times the program, the durable floor (bench/durable_floor.c:
the same packet, list, entries and barrier points as the program's setup
transaction), minscan (the least a block scan can do), cat of the packet
and /bin/true, and prints the medians and the program's ratios to each.
Before every run of the program and of the floor the node is reset: both
setup files hold their header line alone, and START.NUMBER, the list and
the record are gone, so every run writes the same entries into kept files.

Then the areas series: packets of 1k, 10k, 40k and 100k new areas (two
messages an area), with the time per area above minscan, the ratio of 100k
to 10k, and the peak RSS of each. With --svg it writes a plot of time
against new areas and against packet size, program beside floor.

Usage: targets.py --program BIN --floor BIN --minscan BIN --work DIR
                  [--rounds 30] [--cpu N] [--workloads W1,W3,W4] [--areas ...]
                  [--svg FILE]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HEADER = b'; Quorviel v1.00/Alpha2\r\n'
CONTROL = """% The benchmark node: both setup files in the program directory, no log.
AREACONTROL {d}/ECHOES.TXT
MESSAGEAREAS {d}/BOARDS.TXT
ECHO $NAME$ /var/spool/fido/echo/$NAME$ -a 2:100/1 -p $NUMBER$
PROTECT $NAME$ 2:100/2
ORIGIN A benchmark node
RSEC1 10
WSEC1 20
FLAGS Z
ADDRESS 2:100/1
PATH /var/spool/fido/msg
"""
WORKLOADS = {
    'W1': ['--messages', '300', '--areas', '40', '--size', '262144'],
    'W2': ['--messages', '2000', '--areas', '100', '--size', '1073741824'],
    'W3': ['--messages', '200000', '--areas', '2000', '--size', '67108864'],
    'W4': ['--messages', '50000', '--areas', '10000', '--size', '16777216'],
}
WARMUP = 2


def reset(node):
    for name in ('ECHOES.TXT', 'BOARDS.TXT'):
        with open(os.path.join(node, name), 'wb') as f:
            f.write(HEADER)
    for name in ('START.NUMBER', 'QUORVIEL.TMP', 'QUORVIEL.JNL', 'QUORVIEL.DON', 'RUN.LOG'):
        try:
            os.unlink(os.path.join(node, name))
        except FileNotFoundError:
            pass


def run_once(argv, cwd):
    """Wall time in ms and peak RSS in KiB of one run, no terminal, output discarded."""
    devnull = os.open(os.devnull, os.O_RDWR)
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=devnull, stdout=devnull, stderr=devnull,
                             start_new_session=True)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit('targets.py: %s failed' % ' '.join(argv))
    return wall, usage.ru_maxrss


def peak_rss_kib(argv, cwd, node):
    """The peak resident memory of one run, by /usr/bin/time (the wait4 figure of a
    child forked from this script would count the script's own pages)."""
    if not os.path.exists('/usr/bin/time'):
        return 0
    if node:
        reset(node)
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    return int(out.stderr.strip().splitlines()[-1])


def session(commands, rounds):
    """commands: name -> (argv, cwd, node to reset or None). Medians and peak RSS."""
    times = {name: [] for name in commands}
    rss = {name: 0 for name in commands}
    for i in range(WARMUP + rounds):
        for name, (argv, cwd, node) in commands.items():
            if node:
                reset(node)
            wall, _ = run_once(argv, cwd)
            if i >= WARMUP:
                times[name].append(wall)
    for name, (argv, cwd, node) in commands.items():
        rss[name] = peak_rss_kib(argv, cwd, node)
    return {name: statistics.median(t) for name, t in times.items()}, rss


def make_packet(path, args):
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), 'make_packets.py'),
                        path, '--seed', '7'] + args, check=True, stdout=subprocess.DEVNULL)
    return path


def nodes(work, program):
    prog = os.path.join(work, 'prog')
    floor = os.path.join(work, 'floor')
    for d in (prog, floor):
        os.makedirs(d, exist_ok=True)
    shutil.copy(program, os.path.join(prog, 'quorviel'))
    with open(os.path.join(prog, 'QUORVIEL.CTL'), 'wb') as f:
        f.write(CONTROL.format(d=prog).replace('\n', '\r\n').encode())
    return prog, floor


def commands_for(pkt, prog, floor, args, extra=()):
    c = {
        'quorviel': ([os.path.join(prog, 'quorviel'), pkt], prog, prog),
        'floor': ([args.floor, pkt, floor], floor, floor),
        'minscan': ([args.minscan, pkt], None, None),
    }
    for name in extra:
        if name == 'cat':
            c['cat'] = (['cat', pkt], None, None)
        if name == 'true':
            c['true'] = (['/bin/true'], None, None)
    return c


def svg_plot(path, areas_points, size_points):
    """Two log-log panels: time against new areas, and against packet size."""
    import math
    width, height, pad = 900, 380, 60
    panel = (width - 3 * pad) // 2
    colours = {'quorviel': '#c0392b', 'floor': '#2471a3', 'minscan': '#7d7d7d'}
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>']

    def draw(x0, points, xlabel, title):
        xs = [p[0] for p in points]
        ys = [v for p in points for v in p[1].values()]
        lx0, lx1 = math.log10(min(xs)), math.log10(max(xs))
        ly0, ly1 = math.log10(min(ys)) - 0.1, math.log10(max(ys)) + 0.1
        if lx1 == lx0:
            lx1 = lx0 + 1
        top, bottom = pad, height - pad

        def px(x):
            return x0 + (math.log10(x) - lx0) / (lx1 - lx0) * panel

        def py(y):
            return bottom - (math.log10(y) - ly0) / (ly1 - ly0) * (bottom - top)
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
                   % (x0, top, panel, bottom - top))
        out.append('<text x="%d" y="%d" text-anchor="middle" font-weight="bold">%s</text>'
                   % (x0 + panel / 2, top - 20, title))
        out.append('<text x="%d" y="%d" text-anchor="middle">%s</text>'
                   % (x0 + panel / 2, bottom + 40, xlabel))
        out.append('<text x="%d" y="%d" transform="rotate(-90 %d %d)" text-anchor="middle">'
                   'median wall time, ms (log)</text>' % (x0 - 45, (top + bottom) / 2,
                                                         x0 - 45, (top + bottom) / 2))
        for x in xs:
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                       % (px(x), bottom + 18, label(x)))
        for e in range(int(math.floor(ly0)), int(math.ceil(ly1)) + 1):
            for m in (1, 3):
                y = m * 10 ** e
                if ly0 <= math.log10(y) <= ly1:
                    out.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>'
                               % (x0 - 5, py(y) + 4, y))
                    out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>'
                               % (x0, x0 + panel, py(y), py(y)))
        for i, name in enumerate(colours):
            line = [(px(x), py(v[name])) for x, v in points if name in v]
            if not line:
                continue
            out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                       % (colours[name], ' '.join('%.1f,%.1f' % p for p in line)))
            for p in line:
                out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (p + (colours[name],)))
            out.append('<text x="%d" y="%d" fill="%s">%s</text>'
                       % (x0 + 10, top + 16 + 14 * i, colours[name], name))

    def label(x):
        if x >= 1 << 20 and xlabel_is_size[0]:
            return '%g MiB' % (x / 1048576)
        if x >= 1024 and xlabel_is_size[0]:
            return '%g KiB' % (x / 1024)
        return '%gk' % (x / 1000) if x >= 1000 else str(x)

    xlabel_is_size = [False]
    if areas_points:
        draw(pad, areas_points, 'new areas', 'Time against new areas')
    xlabel_is_size[0] = True
    if size_points:
        draw(2 * pad + panel, size_points, 'packet size', 'Time against packet size')
    out.append('</svg>')
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--program', required=True)
    p.add_argument('--floor', required=True)
    p.add_argument('--minscan', required=True)
    p.add_argument('--work', required=True)
    p.add_argument('--rounds', type=int, default=30)
    p.add_argument('--cpu', type=int, default=os.cpu_count() - 1)
    p.add_argument('--workloads', default='W1,W3,W4')
    p.add_argument('--areas', default='1000,10000,40000,100000')
    p.add_argument('--area-rounds', type=int, default=10)
    p.add_argument('--svg')
    args = p.parse_args()
    for field in ('program', 'floor', 'minscan', 'work'):
        setattr(args, field, os.path.abspath(getattr(args, field)))
    os.sched_setaffinity(0, {args.cpu})
    os.makedirs(args.work, exist_ok=True)
    prog, floor = nodes(args.work, args.program)
    print('%s, pinned to CPU %d, %d rounds, medians (ms)'
          % (time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime()), args.cpu, args.rounds))
    size_points = []
    for name in [w for w in args.workloads.split(',') if w]:
        pkt = make_packet(os.path.join(args.work, name + '.pkt'), WORKLOADS[name])
        med, rss = session(commands_for(pkt, prog, floor, args, ('cat', 'true')), args.rounds)
        q = med['quorviel']
        print('%-3s quorviel %8.2f | floor %8.2f (x%.3f) | minscan %8.2f (x%.3f) | cat %8.2f '
              '(x%.3f) | true %5.2f (x%.2f) | peak RSS %d KiB'
              % (name, q, med['floor'], q / med['floor'], med['minscan'], q / med['minscan'],
                 med['cat'], q / med['cat'], med['true'], q / med['true'], rss['quorviel']))
        size_points.append((os.path.getsize(pkt), {k: med[k] for k in ('quorviel', 'floor',
                                                                        'minscan')}))
        sys.stdout.flush()
    areas_points = []
    for count in [int(a) for a in args.areas.split(',') if a]:
        pkt = make_packet(os.path.join(args.work, 'A%d.pkt' % count),
                          ['--messages', str(2 * count), '--areas', str(count),
                           '--size', str(2 * count * 330)])
        med, rss = session(commands_for(pkt, prog, floor, args), args.area_rounds)
        q = med['quorviel']
        print('%6d areas: quorviel %8.2f | floor %8.2f (x%.3f) | minscan %8.2f | '
              'per area above minscan %.2f us (floor %.2f us) | peak RSS %d KiB'
              % (count, q, med['floor'], q / med['floor'], med['minscan'],
                 (q - med['minscan']) * 1000 / count,
                 (med['floor'] - med['minscan']) * 1000 / count, rss['quorviel']))
        areas_points.append((count, {k: med[k] for k in ('quorviel', 'floor', 'minscan')}))
        os.unlink(pkt)
        sys.stdout.flush()
    by = dict(areas_points)
    if 10000 in by and 100000 in by:
        print('100k / 10k areas: quorviel x%.2f, floor x%.2f'
              % (by[100000]['quorviel'] / by[10000]['quorviel'],
                 by[100000]['floor'] / by[10000]['floor']))
    if args.svg:
        svg_plot(args.svg, areas_points, sorted(size_points))
        print('plot: %s' % args.svg)


if __name__ == '__main__':
    main()
