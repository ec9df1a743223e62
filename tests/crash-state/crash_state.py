#!/usr/bin/env python3
"""The crash-state test: what a power cut at any moment of a run can leave on
the disk, and whether the next run makes it right.

One uninterrupted run of a packet is recorded with strace, its file
operations replayed on a model of the node's files, and cut after every
operation. Each cut gives crash states under four models of what reached the
disk:

  in-order    every operation up to the cut;
  torn        as in-order, but the last operation, if a write, only in part
              (its first half, and its first byte);
  reordered   ext4 data=ordered-like: what an fsync covered is durable (a
              file's fsync its data and size ops before it, a folder's fsync
              its entry ops before it: create, link, rename, unlink); of the
              rest, each file and each folder keeps only a beginning of its
              own un-synced ops, the choices of all of them enumerated or,
              when too many, sampled with a fixed seed;
  subset      any subset of the un-synced operations (sampled).

Every state is written to a fresh node, and the program runs once more there:
with the same packet, or with a packet without areas when START.NUMBER
already holds another number than the start. The result must hold every area of the
packet exactly once in both setup files, numbered on from the start number
with no gap and no repeat, each ECHO line's number that of its block;
START.NUMBER the start plus the count; whole entry lines only; the old
content before the new entries as it was (apart from its Ctrl-Z cut); no
list or record left. (The areas may come in another order than in one
uninterrupted run: a list cut before any entry was written is taken up as
it stands.) A run after the crash that fails, or exits 0 with a wrong
result, is a violation.

A state is written to a fresh folder at the path where its run was
recorded, so its files are new ones: the program must tell what happened
from what the files hold, as it must for a node copied file by file.

The node comes in three variants: an existing node with old entries (its
area-control file ending in a Ctrl-Z, the message-area file's last line
without its line end); setup files in a folder of their own, named by their
full paths (the area-control file there with old entries, the message-area
file created by the run); and a fresh node, without setup files and
START.NUMBER. The activity log's bytes count as written at once (they do
not decide anything and would only multiply the states).

A fourth variant, shared, is two nodes whose control files name the same
two setup files, in a folder beside both node folders, by their full paths:
node A numbers from 1, node B from 10000, each with a packet of areas of
its own. B's run is the recorded one, cut under the four models. On each
state A runs first: when B left both files ending in whole lines (and
whole blocks) it must complete; when B left a torn end it must stop with
100 and change no byte of any file but its own list and log. Then B runs
on its packet again, then A again if its first run did not complete. Every
area of each node must then have one ECHO line with its PROTECT line right
after it and one block, each node's numbers on from its own start without
gap or repeat, each START.NUMBER right, no torn or foreign line, the old
content kept, and no list or record left in either node.
--shared-group puts a prefix before both nodes' tags, as areas of one
network share one (RU.FIDONET.: A's RU.FIDONET.ALPHA0..., B's
RU.FIDONET.AREA0...).

Usage: crash_state.py [PROGRAM] [--areas N] [--per-cut N] [--jobs N]
                      [--variant NAME]... [--details N] [--seed N]
                      [--shared-group PREFIX] [--keep]
Exit status: 0 when no state breaks a rule, 1 when some does, 2 when the
test itself cannot run (a run it cannot model), 77 without strace.
"""
import argparse
import collections
import hashlib
import itertools
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import trace_model  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
MODELS = ['in-order', 'torn', 'reordered', 'subset']
PROGRAM = 'quorviel'
CONTROL = 'QUORVIEL.CTL'
LOG = 'RUN.LOG'
LIST = 'QUORVIEL.TMP'
# The run lock: made empty by the first run, never written or removed.
LOCK = 'QUORVIEL.LCK'
RECORD = 'QUORVIEL.JNL'
NUMBER = 'START.NUMBER'

OLD_AREAS = b'; old areas\r\nECHO OLD /msgbase/OLD 1\r\nPROTECT OLD\r\n\x1a'
OLD_BLOCKS = b'AREABEGIN\r\n   NAME    OLD\r\n   NUMBER  1\r\nAREAEND\r\n'

# name: (folder of the setup files, the node's files before the run)
VARIANTS = {
    'existing': ('', {NUMBER: b'7\r\n', 'AREAS.BBS': OLD_AREAS, 'MSGAREAS.CFG': OLD_BLOCKS}),
    'folder': ('SETUP', {NUMBER: b'7\r\n', 'SETUP/AREAS.BBS': OLD_AREAS}),
    'fresh': ('', {}),
}

TRACED = ('%file,%desc,fsync,fdatasync,sync,syncfs,sync_file_range,ftruncate,truncate,'
          'fallocate,chdir,fchdir')


class TestError(Exception):
    pass


def tags_of(count, prefix='AREA'):
    """The packet's tags in the order they first appear, and the packet's
    messages: every tag once, some long, some in lower case, some again."""
    tags, messages = [], []
    for i in range(count):
        tag = '%s%d' % (prefix, i)
        if i % 4 == 0:
            tag += '.' + 'L' * 60
        if i % 7 == 3:
            messages.append('AREA:' + tag.lower())
        else:
            messages.append('AREA:' + tag)
        tags.append(tag.upper())
        if i % 5 == 2:
            messages.append('AREA:' + tag)
    return tags, messages


def control_text(node, folder):
    setup = os.path.join(node, folder) if folder else node
    return ('AREACONTROL %s/AREAS.BBS\r\nMESSAGEAREAS %s/MSGAREAS.CFG\r\nLOG $DEFPATH$%s\r\n'
            'ECHO $NAME$ /msgbase/$NAME$ $NUMBER$\r\nPROTECT $NAME$\r\nFLAGS F\r\n'
            'ADDRESS 2:1/1\r\n' % (setup, setup, LOG)).encode()


def environment():
    env = dict(os.environ)
    env.pop('QUORVIEL_DIR', None)
    return env


def put_program(master, node):
    target = os.path.join(node, PROGRAM)
    try:
        os.link(master, target)
    except OSError:
        shutil.copy2(master, target)


def write_files(root, files, links=()):
    """Writes a model state's files (folders as path: None) below `root`,
    the paths of a group in `links` as hard links of its first."""
    linked = {path: group[0] for group in links for path in group[1:]}
    for path, data in sorted(files.items()):
        full = os.path.join(root, path)
        if data is None:
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if path in linked:
            continue
        with open(full, 'wb') as f:
            f.write(data)
    for path, first in linked.items():
        os.link(os.path.join(root, first), os.path.join(root, path))


# ---- the model's states ---------------------------------------------------

class Recording:
    """One recorded run in one slot: a node folder at a path of its own,
    the run's ops, the model state before it and the files it left."""

    def __init__(self, variant, node):
        self.node = node
        variant.make_node(node, variant.files)
        before = trace_model.snapshot(node, variant.fixed)
        self.before = before[0]
        trace = node + '.trace'
        cwd = os.path.join(node, variant.runs_in)
        run = subprocess.run(
            ['strace', '-f', '-qq', '-X', 'raw', '-xx', '-s', '16777216', '-y', '-o', trace,
             '-e', 'trace=' + TRACED, './' + PROGRAM, variant.packet],
            cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment())
        if run.returncode != 0:
            raise TestError('%s node: the recorded run exited %d: %s' % (
                variant.name, run.returncode, run.stderr.decode('latin-1')[-400:]))
        try:
            self.ops, after, self.names = trace_model.read_trace(
                trace, node, cwd, before, variant.fixed)
        except trace_model.TraceError as e:
            raise TestError('%s node: %s' % (variant.name, e))
        os.remove(trace)
        # The replay must give what the run left, or the model is wrong.
        actual, _ = trace_model.snapshot(node, variant.fixed)
        if after.files() != actual.files():
            diff = sorted(set(after.files().items()) ^ set(actual.files().items()))
            raise TestError('%s node: the replayed operations do not give the files the run '
                            'left (%s)' % (variant.name, ', '.join(sorted({p for p, _ in diff}))))
        self.reference = actual.files()

    def build(self, chosen, part=None, last=None):
        state = self.before.copy()
        for i in chosen:
            state.apply(self.ops[i])
        if last is not None:
            state.apply(self.ops[last], part)
        return state


class Variant:
    """One node variant, recorded in every slot: a crash state is written
    where its own run was recorded, at the same path, so that whatever the
    run wrote about its node's paths holds for the state too."""

    # The files the test writes itself, the folder the run starts in, and
    # the activity logs, all relative to a slot's folder.
    fixed = {PROGRAM, CONTROL}
    runs_in = ''
    logs = {LOG}

    def __init__(self, name, work, master, packet, args):
        self.name = name
        self.folder, self.files = self.layout(name)
        self.master = master
        self.packet = packet
        self.args = args
        os.makedirs(os.path.join(work, name))
        self.slots = [Recording(self, os.path.join(work, name, 's%03d' % slot))
                      for slot in range(args.jobs)]
        first = self.slots[0]
        for other in self.slots[1:]:
            if [op.shape() for op in other.ops] != [op.shape() for op in first.ops]:
                raise TestError('%s node: two runs of the same packet made different '
                                'file operations' % name)
        self.ops, self.names, self.reference = first.ops, first.names, first.reference
        self.start_number = first.before.files().get(NUMBER)

    def layout(self, name):
        return VARIANTS[name]

    def make_node(self, node, files, links=()):
        os.makedirs(node)
        if self.folder:
            os.makedirs(os.path.join(node, self.folder), exist_ok=True)
        write_files(node, files, links)
        put_program(self.master, node)
        with open(os.path.join(node, CONTROL), 'wb') as f:
            f.write(control_text(node, self.folder))

    # -- the durable and the un-synced operations of each cut
    def coverage(self):
        """For every op, the index of the barrier that makes it durable, or
        None. The log's data counts as durable at once."""
        log_inodes = {ino for ino, path in self.names.items() if path in self.logs}
        cover = [None] * len(self.ops)
        pending = collections.defaultdict(list)
        for i, op in enumerate(self.ops):
            if op.kind in trace_model.SYNC_KINDS:
                cover[i] = i
                if op.kind == 'sync':
                    for js in pending.values():
                        for j in js:
                            cover[j] = i
                    pending.clear()
                else:
                    for j in pending.pop(op.obj, []):
                        cover[j] = i
            elif op.kind in trace_model.DATA_KINDS and op.obj[1] in log_inodes:
                cover[i] = i
            else:
                pending[op.obj].append(i)
        return cover

    def object_name(self, obj):
        if obj[0] == 'dir':
            return 'folder %s' % (obj[1] or '.')
        return self.names.get(obj[1], '?')

    def states(self):
        """(model, cut, description, recipe) for every crash state, where a
        recipe (applied ops, part, last) builds it from any slot's ops."""
        cover = self.coverage()
        limit = self.args.per_cut
        seed = self.args.seed
        n = len(self.ops)
        for k in range(n + 1):
            everything = tuple(range(k))
            yield 'in-order', k, 'all operations up to the cut', (everything, None, None)
            if k > 0 and self.ops[k - 1].kind == 'write':
                size = len(self.ops[k - 1].args[1])
                for part, what in ((size // 2, 'its first half'), (1, 'its first byte')):
                    if 0 < part < size:
                        yield ('torn', k, 'the last write cut to %s (%d of %d bytes)' % (
                            what, part, size), (everything[:-1], part, k - 1))
            durable = [i for i in everything if cover[i] is not None and cover[i] < k]
            loose = [i for i in everything if (cover[i] is None or cover[i] >= k)
                     and self.ops[i].kind not in trace_model.SYNC_KINDS]
            if not loose:
                continue
            rng = random.Random('%d:%s:%d' % (seed, self.name, k))
            # reordered: a beginning of each object's own un-synced ops
            groups = collections.OrderedDict()
            for i in loose:
                groups.setdefault(self.ops[i].obj, []).append(i)
            objects = list(groups)
            sizes = [len(groups[o]) for o in objects]
            total = 1
            for s in sizes:
                total *= s + 1
            if total <= limit:
                choices = itertools.product(*[range(s + 1) for s in sizes])
            else:
                picks = {tuple(0 for _ in sizes), tuple(sizes)}
                while len(picks) < limit:
                    picks.add(tuple(rng.randint(0, s) for s in sizes))
                choices = sorted(picks)
            for choice in choices:
                kept = [i for o, c in zip(objects, choice) for i in groups[o][:c]]
                what = ', '.join('%s %d of %d' % (self.object_name(o), c, len(groups[o]))
                                 for o, c in zip(objects, choice))
                yield ('reordered', k, 'kept of the un-synced ops: ' + what,
                       (tuple(sorted(durable + kept)), None, None))
            # subset: any of the un-synced ops
            if 2 ** len(loose) <= limit:
                subsets = [tuple(i for b, i in enumerate(loose) if mask >> b & 1)
                           for mask in range(2 ** len(loose))]
            else:
                picks = {(), tuple(loose)}
                while len(picks) < limit:
                    picks.add(tuple(i for i in loose if rng.random() < 0.5))
                subsets = sorted(picks)
            for subset in subsets:
                what = ' '.join('#%d' % i for i in subset) or 'none'
                yield ('subset', k, 'kept of the un-synced ops #%d..#%d: %s' % (
                    loose[0], loose[-1], what), (tuple(sorted(durable + list(subset))), None, None))


def state_key(state):
    h = hashlib.sha1()
    for path, data in sorted(state.files().items()):
        h.update(path.encode() + b'\0' + (b'D' if data is None else b'F' + data) + b'\0')
    for group in state.links():
        h.update(('L' + '|'.join(group)).encode())
    return h.hexdigest()


# ---- one more run, and its check ------------------------------------------

def entry_start(data, first_line):
    """Where the new entries begin in a reference setup file: the line that
    starts with `first_line`, or the line before it for a block's NAME."""
    at = data.find(b'\r\n' + first_line)
    if at < 0:
        raise TestError('the reference lacks its first entry ' + first_line.decode('latin-1'))
    return at + 2


class Expected:
    """What one uninterrupted run leaves, and the rules each result is held to."""

    def __init__(self, variant, tags, start):
        self.tags = tags
        self.start = start
        self.folder = variant.folder
        ref = variant.reference
        self.areas_path = os.path.join(self.folder, 'AREAS.BBS') if self.folder else 'AREAS.BBS'
        self.blocks_path = os.path.join(self.folder, 'MSGAREAS.CFG') if self.folder else 'MSGAREAS.CFG'
        self.ref = {p: ref[p] for p in (self.areas_path, self.blocks_path, NUMBER)}
        first = tags[0].encode()
        a = ref[self.areas_path]
        self.old_areas = a[:entry_start(a, b'ECHO ' + first + b' ')]
        b = ref[self.blocks_path]
        name = b.find(b'\r\n   NAME    ' + first + b'\r\n')
        self.old_blocks = b[:b.rfind(b'\r\n', 0, name) + 2]
        self.names = {p for p, d in ref.items() if d is not None} - {LOG}
        # Every whole line an entry may have; a line's number may differ,
        # which the numbering rules check on their own.
        self.area_lines = set(lines_of(a[len(self.old_areas):])[0])
        self.block_lines = set(lines_of(b[len(self.old_blocks):])[0])
        self.number = ('%d\r\n' % (start + len(tags))).encode()


def first_difference(expected, actual):
    i = 0
    while i < len(expected) and i < len(actual) and expected[i] == actual[i]:
        i += 1
    return 'byte %d: expected %r, found %r' % (i, expected[i:i + 16], actual[i:i + 16])


def lines_of(rest):
    """Whole lines and a last piece without its line end, if any."""
    parts = rest.split(b'\r\n')
    return parts[:-1], parts[-1]


ECHO = re.compile(rb'^ECHO (\S+) /msgbase/(\S+) (-?\d+)$')
PROTECT = re.compile(rb'^PROTECT (\S+)$')
FIELD = re.compile(rb'^   (NAME|NUMBER|DESC|FLAGS|ADDRESS) +(\S+)$')


def describe_numbers(numbers):
    shown = ' '.join(str(n) for n in numbers[:12])
    return shown + (' ...' if len(numbers) > 12 else '')


def number_in(data):
    """The number a START.NUMBER holds, as the program reads it: the first
    line's whole number, 1 for a missing file, None for anything else."""
    if data is None:
        return 1
    m = re.match(rb'^ *(-?\d+)(\r|$)', data)
    return int(m.group(1)) if m else None


def new_part(data, old, path, opening, exp, bad):
    """The new entries of a setup file: what follows its old content, or,
    when that changed, what follows the first line that opens an entry of
    the packet (none when there is no such line)."""
    if data.startswith(old):
        return data[len(old):]
    bad.append('%s: the old content before the new entries changed at %s' % (
        path, first_difference(old, data)))
    starts = [data.find(opening + t.encode()) for t in exp.tags]
    starts = [i for i in starts if i >= 0 and (i == 0 or data[i - 2:i] == b'\r\n')]
    return data[min(starts):] if starts else b''


def article(what):
    return ('an ' if what[0] in 'AEIOU' else 'a ') + what


def blocks_in(rest, path, block_lines, bad):
    """The (NAME, NUMBER) of each whole block in the new part `rest` of a
    message-area file; what is no whole block line goes to `bad`."""
    blocks = []
    whole, piece = lines_of(rest)
    if piece:
        bad.append('%s: a torn last line %r' % (path, piece[:60]))
    block = None
    for line in whole:
        if line == b'AREABEGIN':
            if block is not None:
                bad.append('%s: a block without its AREAEND' % path)
            block = {}
        elif line == b'AREAEND' and block is not None:
            if 'NAME' not in block or 'NUMBER' not in block or block.get('DESC') != block['NAME']:
                bad.append('%s: a block without its NAME, NUMBER or DESC: %r' % (path, block))
            else:
                blocks.append((block['NAME'], int(block['NUMBER'])))
            block = None
        elif block is not None and FIELD.match(line) and (
                line in block_lines or line.startswith(b'   NUMBER  ')):
            m = FIELD.match(line)
            block[m.group(1).decode()] = m.group(2).decode('latin-1')
        else:
            bad.append('%s: a torn or foreign line %r' % (path, line[:60]))
    if block is not None:
        bad.append('%s: a block without its AREAEND' % path)
    return blocks


def appended_area_lines(files, exp, bad):
    """The area-control file's bytes and the whole lines after its old part
    (its torn last line told in `bad`); None and [] when it is missing."""
    areas = files.get(exp.areas_path)
    if areas is None:
        bad.append('%s is missing' % exp.areas_path)
        return None, []
    rest = new_part(areas, exp.old_areas, exp.areas_path, b'ECHO ', exp, bad)
    whole, piece = lines_of(rest)
    if piece:
        bad.append('%s: a torn last line %r' % (exp.areas_path, piece[:60]))
    return areas, whole


def appended_blocks(files, exp, bad):
    """The message-area file's bytes and the blocks after its old part; None
    and [] when it is missing."""
    blocks_data = files.get(exp.blocks_path)
    if blocks_data is None:
        bad.append('%s is missing' % exp.blocks_path)
        return None, []
    rest = new_part(blocks_data, exp.old_blocks, exp.blocks_path, b'AREABEGIN\r\n   NAME    ', exp, bad)
    return blocks_data, blocks_in(rest, exp.blocks_path, exp.block_lines, bad)


def check_numbers_match(echo, blocks, bad):
    """Each ECHO line's number is its block's."""
    by_tag = collections.defaultdict(set)
    for t, n in blocks:
        by_tag[t].add(n)
    mismatched = [t for t, n in echo if t in by_tag and n not in by_tag[t]]
    if mismatched:
        bad.append("%d ECHO lines whose number is not their block's (%s)" % (
            len(mismatched), mismatched[0][:20]))


def check(exp, files, present, code, stderr):
    """The rules a node's files break after the run after a crash."""
    bad = []
    wanted = set(exp.tags)
    # Area-control file
    areas, whole = appended_area_lines(files, exp, bad)
    echo, protect = [], []
    for line in whole:
        m, p = ECHO.match(line), PROTECT.match(line)
        if m and m.group(1) == m.group(2) and m.group(1).decode('latin-1') in wanted:
            echo.append((m.group(1).decode('latin-1'), int(m.group(3))))
        elif p and line in exp.area_lines:
            protect.append(p.group(1).decode('latin-1'))
        else:
            bad.append('%s: a torn or foreign line %r' % (exp.areas_path, line[:60]))
    # Message-area file
    blocks_data, blocks = appended_blocks(files, exp, bad)
    # Every area once, in both files
    for what, names in (('ECHO line', [t for t, _ in echo]), ('PROTECT line', protect),
                        ('block', [t for t, _ in blocks])):
        if areas is None and what != 'block' or blocks_data is None and what == 'block':
            continue
        counts = collections.Counter(names)
        doubled = sorted(t for t, c in counts.items() if c > 1)
        missing = [t for t in exp.tags if t not in counts]
        foreign = sorted(set(counts) - wanted)
        if doubled:
            bad.append('%d areas with more than one %s (%s)' % (len(doubled), what, doubled[0][:20]))
        if missing:
            bad.append('%d areas without %s (%s)' % (len(missing), article(what), missing[0][:20]))
        if foreign:
            bad.append('%s for an area not in the packet (%s)' % (article(what), foreign[0][:20]))
    # Numbered on from the start, no gap, no repeat; each ECHO's number its block's
    numbers = [n for _, n in echo]
    if areas is not None and numbers != list(range(exp.start, exp.start + len(numbers))):
        bad.append('ECHO numbers not %d onwards without gap or repeat: %s' % (
            exp.start, describe_numbers(numbers)))
    block_numbers = [n for _, n in blocks]
    if blocks_data is not None and block_numbers != list(range(exp.start, exp.start + len(block_numbers))):
        bad.append('block NUMBERs not %d onwards without gap or repeat: %s' % (
            exp.start, describe_numbers(block_numbers)))
    check_numbers_match(echo, blocks, bad)
    number = files.get(NUMBER)
    if number != exp.number:
        bad.append('START.NUMBER holds %r, not %r' % (number, exp.number))
    for name in (LIST, RECORD):
        if name in present:
            bad.append('%s left' % name)
    stray = sorted(present - exp.names - {LIST, RECORD, LOG, PROGRAM, CONTROL, LOCK})
    if stray:
        bad.append('files left that one run does not leave: ' + ', '.join(stray))
    if code != 0:
        reason = stderr.decode('latin-1').strip().splitlines()
        bad.insert(0, 'the run after the crash ended with %d%s' % (
            code, (': ' + ' / '.join(reason[-2:])) if reason else ''))
    elif bad:
        bad.insert(0, 'the run after the crash exited 0 with a wrong result')
    return bad


def problem_kind(problem):
    """A problem without its numbers, tags and bytes, to count alike ones."""
    if problem.startswith('the run'):
        return problem.split(':')[0]
    kind = re.sub(r"b'.*?'|b\".*?\"|\(.*?\)", '...', problem)
    kind = re.sub(r'-?\d+', 'N', kind)
    return re.sub(r'(N )+N( \.\.\.)?', 'N ...', kind)


# ---- two nodes sharing the setup files ------------------------------------

SHARED = 'SETUP'
NODES = ('A', 'B')
SHARED_START = {'A': 1, 'B': 10000}
SHARED_FILES = {'A/' + NUMBER: b'%d\r\n' % SHARED_START['A'],
                'B/' + NUMBER: b'%d\r\n' % SHARED_START['B'],
                SHARED + '/AREAS.BBS': OLD_AREAS}
TAIL_LOOKED = 16 * 1024     # what the program reads of a setup file's end
END_MARK_WINDOW = 128       # where a Ctrl-Z ends a setup file


class SharedVariant(Variant):
    """Two node folders A and B beside a folder SETUP, both control files
    naming SETUP's two setup files by their full paths, each node with its
    own START.NUMBER, log, list and record. B's run is the recorded one;
    A's packet has areas of its own."""
    fixed = {n + '/' + f for n in NODES for f in (PROGRAM, CONTROL)}
    runs_in = 'B'
    logs = {n + '/' + LOG for n in NODES}

    def __init__(self, name, work, master, packets, args):
        self.packet_a = packets['A']
        super().__init__(name, work, master, packets['B'], args)
        # One uninterrupted run of each, B first: the files both leave.
        first = self.slots[0]
        code, stderr = run_node(first.node, 'A', self.packet_a)
        if code != 0:
            raise TestError('shared files: node A after node B exited %d: %s' % (
                code, stderr.decode('latin-1')[-400:]))
        self.final = trace_model.snapshot(first.node, self.fixed)[0].files()

    def layout(self, name):
        return SHARED, SHARED_FILES

    def make_node(self, node, files, links=()):
        os.makedirs(node)
        for folder in NODES + (SHARED,):
            os.makedirs(os.path.join(node, folder), exist_ok=True)
        write_files(node, files, links)
        for n in NODES:
            put_program(self.master, os.path.join(node, n))
            with open(os.path.join(node, n, CONTROL), 'wb') as f:
                f.write(control_text(node, SHARED))


def run_node(root, name, packet):
    """Runs node `name`'s program below `root` on `packet`: its exit code
    and its standard error."""
    try:
        run = subprocess.run(['./' + PROGRAM, packet], cwd=os.path.join(root, name),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=environment(), timeout=120)
        return run.returncode, run.stderr
    except subprocess.TimeoutExpired:
        return -1, b'timed out'


def torn_end(data):
    """Whether a setup file's end is torn as the program judges it: its
    last line (before a Ctrl-Z among its last 128 bytes) without a line end,
    or its last AREABEGIN without an AREAEND after it."""
    if not data:
        return False
    tail = data[-TAIL_LOOKED:]
    mark = tail.find(b'\x1a', max(0, len(tail) - END_MARK_WINDOW))
    if mark >= 0:
        tail = tail[:mark]
    if tail and not tail.endswith(b'\n'):
        return True
    if len(data) > TAIL_LOOKED:
        tail = tail[tail.find(b'\n') + 1:]
    in_block = False
    for line in tail.split(b'\n'):
        line = line[:-1] if line.endswith(b'\r') else line
        if line == b'AREABEGIN':
            in_block = True
        elif line == b'AREAEND':
            in_block = False
    return in_block


class SharedExpected:
    """What each node's areas must come to in the shared files, taken from
    one uninterrupted run of B and then of A."""

    def __init__(self, variant, tags):
        self.by_node = tags
        self.tags = tags['B'] + tags['A']
        self.owner = {t: n for n in NODES for t in tags[n]}
        ref = variant.final
        self.areas_path = SHARED + '/AREAS.BBS'
        self.blocks_path = SHARED + '/MSGAREAS.CFG'
        first = tags['B'][0].encode()
        a = ref[self.areas_path]
        self.old_areas = a[:entry_start(a, b'ECHO ' + first + b' ')]
        b = ref[self.blocks_path]
        name = b.find(b'\r\n   NAME    ' + first + b'\r\n')
        self.old_blocks = b[:b.rfind(b'\r\n', 0, name) + 2]
        self.area_lines = set(lines_of(a[len(self.old_areas):])[0])
        self.block_lines = set(lines_of(b[len(self.old_blocks):])[0])
        self.names = {p for p, d in ref.items() if d is not None} - variant.logs
        self.number = {n: b'%d\r\n' % (SHARED_START[n] + len(tags[n])) for n in NODES}


def check_shared(exp, files, present):
    """The rules the shared files and both nodes' files break."""
    bad = []
    areas, whole = appended_area_lines(files, exp, bad)
    echo, protect = [], []
    paired = None     # the tag of an ECHO line that waits for its PROTECT line
    for line in whole:
        m, p = ECHO.match(line), PROTECT.match(line)
        tag = (m or p).group(1).decode('latin-1') if m or p else None
        if paired is not None and not (p and tag == paired):
            bad.append('%s: an ECHO line without its PROTECT line after it (%s)' % (
                exp.areas_path, paired[:20]))
            paired = None
        if m and m.group(1) == m.group(2) and tag in exp.owner:
            echo.append((tag, int(m.group(3))))
            paired = tag
        elif p and line in exp.area_lines and tag == paired:
            protect.append(tag)
            paired = None
        elif p and line in exp.area_lines:
            bad.append('%s: a PROTECT line without its ECHO line before it (%s)' % (
                exp.areas_path, tag[:20]))
        else:
            bad.append('%s: a torn or foreign line %r' % (exp.areas_path, line[:60]))
    if paired is not None:
        bad.append('%s: an ECHO line without its PROTECT line after it (%s)' % (
            exp.areas_path, paired[:20]))
    blocks_data, blocks = appended_blocks(files, exp, bad)
    for t, _ in blocks:
        if t not in exp.owner:
            bad.append('%s: a block for an area of neither packet (%s)' % (
                exp.blocks_path, t[:20]))
    # Each node: every area once, numbered on from its own start
    for n in NODES:
        mine = exp.by_node[n]
        for what, names, there in (('ECHO line', [t for t, _ in echo], areas),
                                   ('PROTECT line', protect, areas),
                                   ('block', [t for t, _ in blocks], blocks_data)):
            if there is None:
                continue
            counts = collections.Counter(t for t in names if exp.owner.get(t) == n)
            doubled = sorted(t for t, c in counts.items() if c > 1)
            missing = [t for t in mine if t not in counts]
            if doubled:
                bad.append('node %s: %d areas with more than one %s (%s)' % (
                    n, len(doubled), what, doubled[0][:20]))
            if missing:
                bad.append('node %s: %d areas without %s (%s)' % (
                    n, len(missing), article(what), missing[0][:20]))
        start = SHARED_START[n]
        for what, pairs, there in (('ECHO numbers', echo, areas),
                                   ('block NUMBERs', blocks, blocks_data)):
            numbers = [k for t, k in pairs if exp.owner.get(t) == n]
            if there is not None and numbers != list(range(start, start + len(numbers))):
                bad.append('node %s: %s not %d onwards without gap or repeat: %s' % (
                    n, what, start, describe_numbers(numbers)))
        number = files.get(n + '/' + NUMBER)
        if number != exp.number[n]:
            bad.append('node %s: START.NUMBER holds %r, not %r' % (n, number, exp.number[n]))
        for name in (LIST, RECORD):
            if n + '/' + name in present:
                bad.append('node %s: %s left' % (n, name))
    check_numbers_match(echo, blocks, bad)
    kept = {n + '/' + f for n in NODES for f in (LIST, RECORD, LOG, PROGRAM, CONTROL, LOCK)}
    stray = sorted(present - exp.names - kept)
    if stray:
        bad.append('files left that the two runs do not leave: ' + ', '.join(stray))
    return bad


def run_shared_state(variant, recording, exp, recipe):
    """Writes a state of B's cut run, runs A on it (which completes, or
    stops with 100 and changes nothing when B left a torn end), then B, then
    A again when its first run did not complete, and checks the files."""
    root = recording.node
    shutil.rmtree(root, ignore_errors=True)
    state = recording.build(*recipe)
    variant.make_node(root, state.files(), state.links())
    before = trace_model.snapshot(root, variant.fixed)[0].files()
    torn = [p for p in (exp.areas_path, exp.blocks_path) if torn_end(before.get(p))]
    bad = []

    def failed(who, code, stderr, wanted=0):
        reason = stderr.decode('latin-1').strip().splitlines()
        bad.append('the run of node %s ended with %d, not %d%s' % (
            who, code, wanted, (': ' + ' / '.join(reason[-2:])) if reason else ''))

    code_a, stderr = run_node(root, 'A', variant.packet_a)
    if torn:
        if code_a != 100:
            failed('A on the torn end %s' % torn[0], code_a, stderr, 100)
        else:
            # Its own list and log keep what its scan found, as after any
            # run-time error; nothing else may change.
            now = trace_model.snapshot(root, variant.fixed)[0].files()
            changed = sorted(p for p in set(before) | set(now) if before.get(p) != now.get(p)
                             and p not in ('A/' + LIST, 'A/' + LOG, 'A/' + LOCK))
            if changed:
                bad.append('the run of node A that stopped at the torn end changed %s' % (
                    ', '.join(changed)))
    elif code_a != 0:
        failed('A after the cut', code_a, stderr)
    code, stderr = run_node(root, 'B', variant.packet)
    if code != 0:
        failed('B after node A', code, stderr)
    if code_a != 0:
        code, stderr = run_node(root, 'A', variant.packet_a)
        if code != 0:
            failed('A again, after node B', code, stderr)
    out = trace_model.snapshot(root, variant.fixed)[0].files()
    files_bad = check_shared(exp, out, {p for p, d in out.items() if d is not None})
    if files_bad and not bad:
        bad.append('the runs after the cut ended as they should, with a wrong result')
    return bad + files_bad


CONTEXT = {}


def init_worker(context, slots):
    CONTEXT.update(context)
    CONTEXT['slot'] = slots.get()


def run_state(job):
    """Writes a state to a fresh node folder at its slot's path, runs the
    program once more there and checks what it leaves."""
    key, name, recipe = job
    ctx = CONTEXT
    variant = ctx['variants'][name]
    recording = variant.slots[ctx['slot']]
    exp = ctx['expected'][name]
    if isinstance(variant, SharedVariant):
        return key, run_shared_state(variant, recording, exp, recipe)
    node = recording.node
    shutil.rmtree(node, ignore_errors=True)
    state = recording.build(*recipe)
    files = state.files()
    variant.make_node(node, files, state.links())
    committed = number_in(files.get(NUMBER)) != exp.start
    packet = ctx['empty'] if committed else variant.packet
    try:
        run = subprocess.run(['./' + PROGRAM, packet], cwd=node, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env=environment(), timeout=120)
        code, stderr = run.returncode, run.stderr
    except subprocess.TimeoutExpired:
        code, stderr = -1, b'timed out'
    after, _ = trace_model.snapshot(node, {PROGRAM, CONTROL})
    out = after.files()
    present = {p for p, d in out.items() if d is not None}
    return key, check(exp, out, present, code, stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('program', nargs='?', default=os.path.join(SOURCE, 'build', PROGRAM))
    parser.add_argument('--areas', type=int, default=30, help='areas in the packet (default 30)')
    parser.add_argument('--per-cut', type=int, default=24,
                        help='at most this many reordered and subset states per cut (default 24)')
    parser.add_argument('--jobs', type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument('--variant', action='append', choices=sorted(VARIANTS) + ['shared'])
    parser.add_argument('--details', type=int, default=3,
                        help='violations shown in detail per model and variant (default 3)')
    parser.add_argument('--seed', type=int, default=20261226)
    parser.add_argument('--shared-group', default='', metavar='PREFIX',
                        help="put before every tag of both nodes of the shared files (A's tags "
                             "are ALPHA..., B's AREA...), as areas of one network share it")
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    args = parser.parse_args()
    if shutil.which('strace') is None:
        print('crash-state: strace is needed', file=sys.stderr)
        return 77
    program = os.path.realpath(args.program)
    if not os.access(program, os.X_OK):
        print('crash-state: no program at ' + program, file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix='quorviel-crash-')
    try:
        return run_all(args, program, work)
    except TestError as e:
        print('crash-state: ' + str(e), file=sys.stderr)
        return 2
    finally:
        if args.keep:
            print('work folder kept: ' + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


def variant_label(name):
    return 'shared files, node B cut' if name == 'shared' else name + ' node'


def run_all(args, program, work):
    master = os.path.join(work, PROGRAM)
    shutil.copy2(program, master)
    tags, messages = tags_of(args.areas)
    packet = os.path.join(work, 'IN.PKT')
    empty = os.path.join(work, 'EMPTY.PKT')
    make_packet = os.path.join(SOURCE, 'examples', 'make_packet.py')
    subprocess.run([sys.executable, make_packet, packet] + messages, check=True)
    subprocess.run([sys.executable, make_packet, empty, 'NETMAIL'], check=True)
    # The two nodes of the shared files, each with areas of its own.
    shared_tags, shared_packets = {}, {}
    for n, prefix, count in (('A', 'ALPHA', max(1, args.areas // 2)), ('B', 'AREA', args.areas)):
        shared_tags[n], shared_messages = tags_of(count, args.shared_group + prefix)
        shared_packets[n] = os.path.join(work, 'IN-%s.PKT' % n)
        subprocess.run([sys.executable, make_packet, shared_packets[n]] + shared_messages, check=True)

    names = args.variant or ['existing', 'folder', 'fresh', 'shared']
    variants, expected = {}, {}
    for name in names:
        if name == 'shared':
            v = SharedVariant(name, work, master, shared_packets, args)
            expected[name] = SharedExpected(v, shared_tags)
            ref = v.final
            sanity = check_shared(expected[name], ref, {p for p, d in ref.items() if d is not None})
            what = 'one uninterrupted run of each node'
        else:
            v = Variant(name, work, master, packet, args)
            expected[name] = Expected(v, tags, number_in(v.start_number))
            ref = v.reference
            sanity = check(expected[name], ref, {p for p, d in ref.items() if d is not None}, 0, b'')
            what = 'one uninterrupted run'
        variants[name] = v
        if sanity:
            raise TestError('%s node: %s breaks the rules: %s' % (name, what, sanity[0]))

    # Every state of every model, each distinct one run once.
    seen = {}        # (variant, model) -> {key: (cut, description)}
    jobs = {}
    for name in names:
        v = variants[name]
        for model, cut, what, recipe in v.states():
            key = (name, state_key(v.slots[0].build(*recipe)))
            per = seen.setdefault((name, model), {})
            if key not in per:
                per[key] = (cut, what)
            if key not in jobs:
                jobs[key] = (key, name, recipe)
    results = {}
    slots = multiprocessing.Queue()
    for slot in range(args.jobs):
        slots.put(slot)
    context = {'variants': variants, 'expected': expected, 'empty': empty}
    with multiprocessing.Pool(args.jobs, init_worker, (context, slots)) as pool:
        for key, bad in pool.imap_unordered(run_state, jobs.values(), chunksize=4):
            results[key] = bad

    total_states = total_bad = 0
    print('crash states of one run of %d areas (%d distinct states run)' % (len(tags), len(jobs)))
    if 'shared' in names:
        print('shared: node B cut, node A (%d areas) run on each state, then B, then A again' % (
            len(shared_tags['A'])))
    print('%-9s %-10s %4s %7s %10s' % ('variant', 'model', 'ops', 'states', 'violations'))
    details = []
    kinds = collections.Counter()
    for name in names:
        v = variants[name]
        for model in MODELS:
            per = seen.get((name, model), {})
            bad = [(cut, what, results[key]) for key, (cut, what) in per.items() if results[key]]
            bad.sort(key=lambda b: b[0])
            total_states += len(per)
            total_bad += len(bad)
            print('%-9s %-10s %4d %7d %10d' % (name, model, len(v.ops), len(per), len(bad)))
            for _, _, problems in bad:
                for kind in {problem_kind(p) for p in problems}:
                    kinds[(name, kind)] += 1
            for cut, what, problems in bad[:args.details]:
                op = v.ops[cut - 1].describe() if cut > 0 else 'before the first operation'
                details.append('%s, %s, cut %d after op #%d (%s); %s:\n    %s' % (
                    variant_label(name), model, cut, cut - 1, op, what, '\n    '.join(problems[:4])))
    print('total: %d states, %d violations' % (total_states, total_bad))
    if kinds:
        print('\nwhat was wrong, in how many states (a state may show several):')
        for (name, kind), count in sorted(kinds.items(), key=lambda kc: (kc[0][0], -kc[1])):
            print('%6d  %s: %s' % (count, variant_label(name), kind))
    if details:
        print('\nfirst violations:')
        for d in details:
            print(d)
    return 1 if total_bad else 0


if __name__ == '__main__':
    sys.exit(main())
