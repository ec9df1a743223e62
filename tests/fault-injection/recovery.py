#!/usr/bin/env python3
"""Recovery fault injection: failed calls while a stopped run is taken back,
and stopped nodes copied file by file.

A run is killed after its entries were written and before its commit (at
the call that puts the new START.NUMBER in place), or amid its entries (at
the last entry write to the message-area file). The next run, which takes
the stopped run back, then runs under strace with one injected fault (EIO,
ENOSPC or SIGKILL) at one of the first few calls of one kind on one kept or
edited file: QUORVIEL.JNL, START.NUMBER, QUORVIEL.TMP, the area-control
file, the message-area file. One more run follows without faults: the same
packet, or a packet without areas when START.NUMBER already moved on.

Checks: the faulted run exits 0 only when its result is already right; after
the run without faults both setup files and START.NUMBER equal those of one
uninterrupted run byte for byte, and neither the list nor the record is
left. A stopped node restored file by file at its own path, or copied to
another folder with cp -r, must end exactly as one uninterrupted run.

Usage: recovery.py [PROGRAM] [--areas N] [--points N] [--jobs N]
Exit status: 0 when every trial holds, 1 when some does not, 2 when the
test cannot set up its stopped runs, 77 without strace.
"""
import argparse
import collections
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'crash-state'))
import trace_model  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
PROGRAM = 'quorviel'
NUMBER = 'START.NUMBER'
LIST = 'QUORVIEL.TMP'
RECORD = 'QUORVIEL.JNL'
AREAS = 'AREAS.BBS'
BLOCKS = 'MSGAREAS.CFG'
RESULT = (AREAS, BLOCKS, NUMBER)
START = b'7\r\n'
FILES = (RECORD, NUMBER, LIST, AREAS, BLOCKS)
CALLS = ('openat read pread64 write pwrite64 writev ftruncate fsync fdatasync rename renameat '
         'renameat2 link linkat unlink unlinkat close fstat newfstatat statx flock lseek').split()
FAULTS = ('error=EIO', 'error=ENOSPC', 'signal=SIGKILL')
STOPS = ('commit', 'entries')
OLD_AREAS = b'; old areas\r\nECHO OLD /msgbase/OLD 1\r\nPROTECT OLD\r\n\x1a'


class TestError(Exception):
    pass


def environment():
    env = dict(os.environ)
    env.pop('QUORVIEL_DIR', None)
    return env


def make_node(node, master, relative=False):
    """A node with old setup files: the area-control file ends in a Ctrl-Z
    (cut when it is opened), the message-area file in a line without its
    line end. `relative` names the setup files from the working folder."""
    os.makedirs(node)
    try:
        os.link(master, os.path.join(node, PROGRAM))
    except OSError:
        shutil.copy2(master, os.path.join(node, PROGRAM))
    where = '' if relative else node + '/'
    control = ('AREACONTROL %s%s\r\nMESSAGEAREAS %s%s\r\nLOG $DEFPATH$RUN.LOG\r\n'
               'ECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\n'
               'ADDRESS 2:1/1\r\n' % (where, AREAS, where, BLOCKS))
    files = {'QUORVIEL.CTL': control.encode(),
             AREAS: OLD_AREAS,
             BLOCKS: b'AREABEGIN\r\n   NAME    OLD\r\nAREAEND\r\n',
             NUMBER: START}
    for name, data in files.items():
        with open(os.path.join(node, name), 'wb') as f:
            f.write(data)


def run(node, packet, strace=None):
    """Runs the node's program on `packet`, under strace with the options
    `strace` when given; its exit code (negative: the signal that ended it)
    and its standard error stream."""
    command = ['./' + PROGRAM, packet]
    if strace is not None:
        # A filter in the kernel stops the run only at the traced calls, which
        # is much faster; strace ignores a signal injected under it, though.
        fast = [] if any('signal=' in a for a in strace) else ['--seccomp-bpf']
        command = ['strace', '-f', '-qq'] + fast + strace + command
    p = subprocess.run(command, cwd=node, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=environment(), timeout=300)
    err = p.stderr.decode('latin-1')
    if strace is not None:
        # strace reports a signal it injected as the tracee's end.
        if re.search(r'\+\+\+ killed by SIGKILL', err) or p.returncode == 137:
            return -9, err
    return p.returncode, err


def read(node, name):
    try:
        with open(os.path.join(node, name), 'rb') as f:
            return f.read()
    except FileNotFoundError:
        return None


def traced_calls(node, packet, names):
    """The calls named `names` of a run of `packet`, in order, each as (name,
    its number among the calls of that name, the node paths it touches, its
    arguments, its result). A path is touched when a path argument or a
    descriptor argument or result names it. strace's -P does not see every
    call (a rename, for one), so the calls are matched here and a fault is
    injected by the call's number alone: the run is the same each time."""
    log = node + '.calls'
    run(node, packet, ['-o', log, '-X', 'raw', '-xx', '-y', '-e', 'trace=' + ','.join(names)])
    calls = []
    counts = collections.Counter()
    with open(log, encoding='latin-1') as f:
        for line in f:
            m = CALL_LINE.match(line.rstrip('\n'))
            if not m:
                continue
            name = m.group(1)
            counts[name] += 1
            try:
                args = trace_model.split_args(m.group(2))
            except IndexError:
                args = []
            paths = set()
            for arg in args + [m.group(3)]:
                for text in re.findall(r'"((?:\\x[0-9a-f]{2})*)"|<((?:\\x[0-9a-f]{2})*)>', arg):
                    raw = trace_model.decode(text[0] or text[1]).decode('latin-1')
                    if raw:
                        paths.add(os.path.normpath(os.path.join(node, raw)))
            calls.append((name, counts[name], paths, args, m.group(3)))
    os.remove(log)
    return calls


CALL_LINE = re.compile(r'^(?:\d+ +)?([a-z0-9_]+)\((.*)\) += (.*)$')


def where_to_stop(master, packet, work, stop):
    """The call and its number at which a run is killed for `stop`: the first
    call that changes START.NUMBER, or the last write to the message-area file."""
    node = os.path.join(work, 'find-' + stop)
    make_node(node, master)
    number, blocks = os.path.join(node, NUMBER), os.path.join(node, BLOCKS)
    calls = traced_calls(node, packet, ['openat', 'write', 'pwrite64', 'writev', 'ftruncate',
                                        'rename', 'renameat', 'renameat2', 'link', 'linkat'])
    if stop == 'commit':
        for name, count, paths, args, result in calls:
            if number not in paths or result.startswith('-1'):
                continue
            if name == 'openat' and not int(args[2], 0) & 3:
                continue
            if name.startswith(('rename', 'link')) and os.path.normpath(os.path.join(
                    node, trace_model.str_of(args[-1 if name in ('rename', 'link') else 3])
                    .decode('latin-1'))) != number:
                continue
            return name, count
        raise TestError('no call of a run changes START.NUMBER')
    writes = [(name, count) for name, count, paths, _, _ in calls
              if name in ('write', 'pwrite64', 'writev') and blocks in paths]
    if not writes:
        raise TestError('no call of a run writes the message-area file')
    return writes[-1]


def stopped_node(node, master, packet, stop_at, relative=False):
    """A node holding a run killed at `stop_at` (call, number), checked to
    have left its record, its START.NUMBER and some of its entries."""
    make_node(node, master, relative)
    call, number = stop_at
    code, err = run(node, packet, ['-o', '/dev/null', '-e', 'trace=' + call,
                                   '-e', 'inject=%s:signal=SIGKILL:when=%d' % (call, number)])
    if code != -9:
        raise TestError('the run to be stopped at %s number %d ended with %d' % (
            call, number, code))
    if read(node, RECORD) is None or read(node, NUMBER) != START or len(
            read(node, AREAS) or b'') <= len(OLD_AREAS):
        raise TestError('the run stopped at %s number %d left no record, a new '
                        'START.NUMBER or no entry' % (call, number))


def difference(expected, node):
    """The first way the node's result differs from one uninterrupted run, or None."""
    for name in RESULT:
        actual = read(node, name)
        if actual != expected[name]:
            if actual is None:
                return '%s is missing' % name
            i = 0
            while i < min(len(actual), len(expected[name])) and actual[i] == expected[name][i]:
                i += 1
            return '%s differs from one uninterrupted run at byte %d (%d bytes, not %d)' % (
                name, i, len(actual), len(expected[name]))
    for name in (LIST, RECORD):
        if os.path.exists(os.path.join(node, name)):
            return '%s left' % name
    return None


def finish(node, ctx):
    """The run after a fault, without one; what is wrong after it, or None."""
    packet = ctx['packet'] if read(node, NUMBER) == START else ctx['empty']
    code, err = run(node, packet)
    if code != 0:
        tail = ' / '.join(err.strip().splitlines()[-2:])
        return 'the run without a fault ended with %d (%s)' % (code, tail)
    return difference(ctx['expected'], node)


CONTEXT = {}


def init_worker(context):
    CONTEXT.update(context)


def fault_trial(trial):
    """One stopped run, taken back under one injected fault, then finished."""
    stop, name, call, nth, when, fault = trial
    ctx = CONTEXT
    node = tempfile.mkdtemp(prefix='trial-', dir=ctx['work'])
    os.rmdir(node)
    what = '%s stop, %s on %s number %d (%s:%s:when=%d)' % (
        stop, fault, name, nth, call, fault, when)
    try:
        stopped_node(node, ctx['master'], ctx['packet'], ctx['stops'][stop])
        code, err = run(node, ctx['packet'], [
            '-o', '/dev/null', '-e', 'trace=' + call,
            '-e', 'inject=%s:%s:when=%d' % (call, fault, when)])
        problems = []
        if code == 0:
            wrong = difference(ctx['expected'], node)
            if wrong:
                problems.append('the faulted run exited 0 with a wrong result: ' + wrong)
        wrong = finish(node, ctx)
        if wrong:
            problems.append(wrong)
        return what, stop, name, code, problems
    except TestError as e:
        return what, stop, name, None, ['cannot set up: %s' % e]
    finally:
        shutil.rmtree(node, ignore_errors=True)


def copy_tree(source, target):
    """A copy file by file, each file a new one, as a restored backup is."""
    os.makedirs(target)
    for name in sorted(os.listdir(source)):
        shutil.copyfile(os.path.join(source, name), os.path.join(target, name))
        shutil.copymode(os.path.join(source, name), os.path.join(target, name))


def copy_trial(trial):
    """A stopped node restored at its own path or copied with cp -r, then run."""
    stop, how = trial
    ctx = CONTEXT
    base = tempfile.mkdtemp(prefix='copy-', dir=ctx['work'])
    node = os.path.join(base, 'node')
    what = '%s stop, node %s' % (stop, how)
    try:
        relative = how == 'copied with cp -r'
        stopped_node(node, ctx['master'], ctx['packet'], ctx['stops'][stop], relative)
        if relative:
            copy = os.path.join(base, 'copy')
            subprocess.run(['cp', '-r', node, copy], check=True)
            nodes = [copy, node]
        else:
            copy_tree(node, os.path.join(base, 'backup'))
            shutil.rmtree(node)
            copy_tree(os.path.join(base, 'backup'), node)
            nodes = [node]
        problems = []
        for n in nodes:
            wrong = finish(n, ctx)
            if wrong:
                problems.append(('the copy: ' if n != node else '') + wrong)
        return what, stop, how, 0, problems
    except TestError as e:
        return what, stop, how, None, ['cannot set up: %s' % e]
    finally:
        shutil.rmtree(base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('program', nargs='?', default=os.path.join(SOURCE, 'build', PROGRAM))
    parser.add_argument('--areas', type=int, default=240,
                        help='areas in the packet, enough for two entry writes (default 240)')
    parser.add_argument('--points', type=int, default=3,
                        help='first occurrences of each call faulted on each file (default 3)')
    parser.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument('--details', type=int, default=12, help='failures shown (default 12)')
    args = parser.parse_args()
    if shutil.which('strace') is None:
        print('recovery faults: strace is needed', file=sys.stderr)
        return 77
    program = os.path.realpath(args.program)
    work = tempfile.mkdtemp(prefix='quorviel-recovery-')
    try:
        return run_all(args, program, work)
    except TestError as e:
        print('recovery faults: ' + str(e), file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_all(args, program, work):
    master = os.path.join(work, PROGRAM)
    shutil.copy2(program, master)
    packet = os.path.join(work, 'IN.PKT')
    empty = os.path.join(work, 'EMPTY.PKT')
    make_packet = os.path.join(SOURCE, 'examples', 'make_packet.py')
    # Long tags, so that the entries take more than one write in each file.
    messages = ['AREA:AREA%d.%s' % (i, 'L' * 95) for i in range(args.areas)]
    subprocess.run([sys.executable, make_packet, packet] + messages, check=True)
    subprocess.run([sys.executable, make_packet, empty, 'NETMAIL'], check=True)

    reference = os.path.join(work, 'reference')
    make_node(reference, master)
    code, err = run(reference, packet)
    if code != 0:
        raise TestError('one uninterrupted run ended with %d: %s' % (code, err))
    expected = {name: read(reference, name) for name in RESULT}

    stops = {stop: where_to_stop(master, packet, work, stop) for stop in STOPS}
    # The calls of each kind the take-back run makes on each file: the first
    # few of each on each file are faulted, by their number in the run.
    trials = []
    for stop in STOPS:
        node = os.path.join(work, 'count-' + stop)
        stopped_node(node, master, packet, stops[stop])
        calls = traced_calls(node, packet, CALLS)
        for name in FILES:
            path = os.path.join(node, name)
            seen = collections.Counter()
            for call, when, paths, _, _ in calls:
                if path in paths and seen[call] < args.points:
                    seen[call] += 1
                    for fault in FAULTS:
                        trials.append((stop, name, call, seen[call], when, fault))
    copies = [(stop, how) for stop in STOPS
              for how in ('restored file by file', 'copied with cp -r')]

    context = {'work': work, 'master': master, 'packet': packet, 'empty': empty,
               'expected': expected, 'stops': stops}
    with multiprocessing.Pool(args.jobs, init_worker, (context,)) as pool:
        results = list(pool.imap_unordered(fault_trial, trials))
        copied = list(pool.imap_unordered(copy_trial, copies))

    print('recovery faults on a run of %d areas; stopped at %s' % (
        args.areas, ', '.join('%s (%s number %d of the run)' % (s, stops[s][0], stops[s][1])
                              for s in STOPS)))
    table = collections.OrderedDict()
    for what, stop, name, code, problems in sorted(results):
        row = table.setdefault((stop, name), [0, 0, 0])
        row[0] += 1
        row[1] += bool(problems)
        row[2] += bool(problems) and code == 0
    print('%-8s %-13s %6s %8s %13s' % ('stop', 'faulted file', 'trials', 'failures',
                                       'of them exit 0'))
    for (stop, name), (n, bad, zero) in sorted(table.items()):
        print('%-8s %-13s %6d %8d %13d' % (stop, name, n, bad, zero))
    for name in FILES:
        tried = collections.Counter(t[2] for t in trials if t[0] == STOPS[0] and t[1] == name
                                    and t[5] == FAULTS[0])
        print('  calls faulted on %s: %s' % (name, ' '.join(
            '%s x%d' % (call, n) for call, n in sorted(tried.items()))))
    for what, stop, how, code, problems in sorted(copied):
        print('%-8s %-24s %s' % (stop, how, 'FAIL' if problems else 'ok'))
    failed = [(w, p) for w, _, _, _, p in sorted(results) + sorted(copied) if p]
    print('total: %d faulted take-backs and %d copied nodes, %d failures' % (
        len(results), len(copied), len(failed)))
    for what, problems in failed[:args.details]:
        print('FAIL %s:\n    %s' % (what, '\n    '.join(problems)))
    if any(p[0].startswith('cannot set up') for _, p in failed):
        return 2
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
