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


def reset(node, keep_record=False):
    """Both setup files hold their header alone; START.NUMBER, the list and
    the record are gone, but for a record file kept between runs
    (keep_record: the tight floor's cheap protocol overwrites it in place)."""
    for name in ('ECHOES.TXT', 'BOARDS.TXT'):
        with open(os.path.join(node, name), 'wb') as f:
            f.write(HEADER)
    names = ['START.NUMBER', 'QUORVIEL.TMP', 'QUORVIEL.DON', 'RUN.LOG']
    if not keep_record:
        names.append('QUORVIEL.JNL')
    for name in names:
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


def peak_rss_kib(argv, cwd, node, keep_record=False):
    """The peak resident memory of one run, by /usr/bin/time (the wait4 figure of a
    child forked from this script would count the script's own pages)."""
    if not os.path.exists('/usr/bin/time'):
        return 0
    if node:
        reset(node, keep_record)
    out = subprocess.run(['/usr/bin/time', '-f', '%M'] + argv, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         start_new_session=True)
    return int(out.stderr.strip().splitlines()[-1])


def session(commands, rounds):
    """commands: name -> (argv, cwd, node to reset or None, whether its record
    file is kept). Medians and peak RSS."""
    times = {name: [] for name in commands}
    rss = {name: 0 for name in commands}
    for i in range(WARMUP + rounds):
        for name, (argv, cwd, node, keep) in commands.items():
            if node:
                reset(node, keep)
            wall, _ = run_once(argv, cwd)
            if i >= WARMUP:
                times[name].append(wall)
    for name, (argv, cwd, node, keep) in commands.items():
        rss[name] = peak_rss_kib(argv, cwd, node, keep)
    return {name: statistics.median(t) for name, t in times.items()}, rss


def make_packet(path, args):
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), 'make_packets.py'),
                        path, '--seed', '7'] + args, check=True, stdout=subprocess.DEVNULL)
    return path


def area_packet_args(count):
    """The areas series' packet of `count` new areas: two messages an area,
    about 660 bytes an area."""
    return ['--messages', str(2 * count), '--areas', str(count), '--size', str(2 * count * 330)]


def nodes(work, program):
    prog = os.path.join(work, 'prog')
    floor = os.path.join(work, 'floor')
    for d in (prog, floor, os.path.join(work, 'tight'), os.path.join(work, 'tight-cheap')):
        os.makedirs(d, exist_ok=True)
    shutil.copy(program, os.path.join(prog, 'quorviel'))
    with open(os.path.join(prog, 'QUORVIEL.CTL'), 'wb') as f:
        f.write(CONTROL.format(d=prog).replace('\n', '\r\n').encode())
    return prog, floor


def commands_for(pkt, prog, floor, args, extra=()):
    c = {'quorviel': ([os.path.join(prog, 'quorviel'), pkt], prog, prog, False)}
    if args.floor:
        c['floor'] = ([args.floor, pkt, floor], floor, floor, False)
    if args.tight:
        # The tight floor with the program's protocol, and with the cheap one,
        # whose record file stays from run to run as on a node.
        work = os.path.dirname(prog)
        for name, flags, keep in (('tight', [], False), ('tight-cheap', ['--cheap'], True)):
            node = os.path.join(work, name)
            c[name] = ([args.tight] + flags + [pkt, node], node, node, keep)
    c['minscan'] = ([args.minscan, pkt], None, None, False)
    for name in extra:
        if name == 'cat':
            c['cat'] = (['cat', pkt], None, None, False)
        if name == 'true':
            c['true'] = (['/bin/true'], None, None, False)
    return c


def svg_plot(path, areas_points, size_points):
    """Two log-log panels: time against new areas, and against packet size."""
    import math
    width, height, pad = 900, 380, 60
    panel = (width - 3 * pad) // 2
    colours = {'quorviel': '#c0392b', 'floor': '#2471a3', 'tight': '#1e8449',
               'tight-cheap': '#b7950b', 'minscan': '#7d7d7d'}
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
    p.add_argument('--floor', help='the durable floor (bench/durable_floor.c)')
    p.add_argument('--tight', help='the tight floor (bench/tight_floor.c), timed with both '
                   'of its protocols')
    p.add_argument('--minscan', required=True)
    p.add_argument('--work', required=True)
    p.add_argument('--rounds', type=int, default=30)
    p.add_argument('--cpu', type=int, default=os.cpu_count() - 1)
    p.add_argument('--workloads', default='W1,W3,W4')
    p.add_argument('--areas', default='1000,10000,40000,100000')
    p.add_argument('--area-rounds', type=int, default=10)
    p.add_argument('--svg')
    p.add_argument('--json', help='also write the medians and peak RSS of every command here')
    args = p.parse_args()
    for field in ('program', 'floor', 'tight', 'minscan', 'work'):
        if getattr(args, field):
            setattr(args, field, os.path.abspath(getattr(args, field)))
    os.sched_setaffinity(0, {args.cpu})
    os.makedirs(args.work, exist_ok=True)
    prog, floor = nodes(args.work, args.program)
    print('%s, pinned to CPU %d, %d rounds (areas series %d), medians (ms), '
          'the program\'s ratio to each'
          % (time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime()), args.cpu, args.rounds,
             args.area_rounds))
    plotted = ('quorviel', 'floor', 'tight', 'tight-cheap', 'minscan')
    results = {}

    def report(name, med, rss):
        q = med['quorviel']
        parts = ['%-8s quorviel %9.2f' % (name, q)]
        parts += ['%s %9.2f (x%.3f)' % (k, v, q / v) for k, v in med.items() if k != 'quorviel']
        parts.append('peak RSS KiB ' + ' '.join('%s %d' % (k, v) for k, v in rss.items()
                                                 if k in plotted))
        print(' | '.join(parts))
        results[name] = {'median_ms': med, 'peak_rss_kib': rss}
        sys.stdout.flush()

    size_points = []
    for name in [w for w in args.workloads.split(',') if w]:
        pkt = make_packet(os.path.join(args.work, name + '.pkt'), WORKLOADS[name])
        med, rss = session(commands_for(pkt, prog, floor, args, ('cat', 'true')), args.rounds)
        report(name, med, rss)
        size_points.append((os.path.getsize(pkt), {k: med[k] for k in plotted if k in med}))
    areas_points = []
    for count in [int(a) for a in args.areas.split(',') if a]:
        pkt = make_packet(os.path.join(args.work, 'A%d.pkt' % count), area_packet_args(count))
        med, rss = session(commands_for(pkt, prog, floor, args), args.area_rounds)
        report('%dk' % (count // 1000) if count >= 1000 else str(count), med, rss)
        areas_points.append((count, {k: med[k] for k in plotted if k in med}))
        os.unlink(pkt)
    by = dict(areas_points)
    for small, big in ((10000, 100000), (100000, 1000000)):
        if small in by and big in by:
            print('%dk / %dk areas: ' % (big // 1000, small // 1000) +
                  ', '.join('%s x%.2f' % (k, by[big][k] / by[small][k]) for k in by[big]))
    if args.json:
        import json
        with open(args.json, 'w') as f:
            json.dump(results, f, indent=1)
    if args.svg:
        svg_plot(args.svg, areas_points, sorted(size_points))
        print('plot: %s' % args.svg)


if __name__ == '__main__':
    main()
