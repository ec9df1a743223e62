#!/usr/bin/env python3
"""Checks that the tight floor (bench/tight_floor.c) writes what the program
writes, with both of its protocols: the same list (QUORVIEL.TMP), the same
entries in both setup files and the same START.NUMBER, compared byte for
byte as cmp compares them.

The program removes its list at its commit, so the list is compared from a
run that stops before its setup phase: the program's with a START.NUMBER
that holds no number (it stops with 106 after the scan, the list written),
the floor's with --list-only. The entries and START.NUMBER come from whole
runs on a node reset as bench/targets.py resets it (both setup files hold
their header alone). The cheap protocol's record file is kept from run to
run, as on a node, and each of its packets is run twice, so that a run over
the record file another run left (longer or shorter) gives the same files.
Beside the workloads, one packet of edge cases (lines cut by a block's end
inside the pattern and the tag, a CR as a block's last byte, unsafe tags,
tags at the bounds of the entry lines) is compared too.

Usage: check_floor.py --program BIN --tight BIN --work DIR
                      [--workloads W1,W3,W4] [--areas 10000,100000,1000000]
Exit status 0 when every file is the same, 1 when one differs.
"""
import argparse
import filecmp
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import targets  # noqa: E402  (the benchmark's node, workloads and packets)

COMPARED = ('ECHOES.TXT', 'BOARDS.TXT', 'START.NUMBER')


def run(argv, cwd, want=0):
    done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, start_new_session=True)
    if done.returncode != want:
        raise SystemExit('check_floor.py: %s ended with %d, not %d: %s'
                         % (' '.join(argv), done.returncode, want, done.stderr.decode()[-300:]))


def same(a, b):
    return os.path.exists(a) and os.path.exists(b) and filecmp.cmp(a, b, shallow=False)


def check(pkt, prog, floors, tight):
    """The faults found on one packet, as lines."""
    faults = []
    quorviel = os.path.join(prog, 'quorviel')
    # The program's list, from a run stopped after its scan.
    targets.reset(prog)
    with open(os.path.join(prog, 'START.NUMBER'), 'wb') as f:
        f.write(b'x\r\n')
    run([quorviel, pkt], prog, want=106)
    os.replace(os.path.join(prog, 'QUORVIEL.TMP'), os.path.join(prog, 'LIST.EXPECTED'))
    # The program's entries and START.NUMBER, from a whole run.
    targets.reset(prog)
    run([quorviel, pkt], prog)
    for protocol, node in floors.items():
        cheap = protocol == 'cheap'
        flags = ['--cheap'] if cheap else []
        targets.reset(node, keep_record=cheap)
        run([tight, '--list-only'] + flags + [pkt, node], node)
        if not same(os.path.join(prog, 'LIST.EXPECTED'), os.path.join(node, 'QUORVIEL.TMP')):
            faults.append('%s, %s protocol: QUORVIEL.TMP differs' % (os.path.basename(pkt), protocol))
        for attempt in (1, 2) if cheap else (1,):
            targets.reset(node, keep_record=cheap)
            run([tight] + flags + [pkt, node], node)
            for name in COMPARED:
                if not same(os.path.join(prog, name), os.path.join(node, name)):
                    faults.append('%s, %s protocol, run %d: %s differs'
                                  % (os.path.basename(pkt), protocol, attempt, name))
            if os.path.exists(os.path.join(node, 'QUORVIEL.TMP')):
                faults.append('%s, %s protocol: the list is left' % (os.path.basename(pkt), protocol))
    return faults


def edge_packet(path):
    """A packet of the lines whose rules the workloads hardly meet: AREA lines
    cut by a block's end inside the tag and inside the pattern, a CR that is
    a block's last byte followed by a pattern (the byte after a CR is not
    tested), tags of 300 bytes and more across a block's end, tags with
    blanks around them, in lower case, with bytes above 127, unsafe tags and
    tags at the bounds of the entry lines, each given twice."""
    block = 524288
    d = bytearray(b'x' * (4 * block + 100))

    def put(at, data):
        d[at:at + len(data)] = data
    put(0, b'\0AREA:FIRST\r\n')
    put(block - 10, b'\0AREA:SPANS.TAG\r')
    put(2 * block - 3, b'\0AREA:PREFIX.CUT\r')
    put(3 * block - 17, b'\0AREA:ENDS.AT.CR\r')
    put(3 * block, b'\0AREA:NOT.TESTED\r')
    put(3 * block + 40, b'\0AREA:' + b'L' * 300 + b'\r')
    put(4 * block - 100, b'\0AREA:' + b'Z' * 200)
    put(4 * block + 50, b'\r')
    tags = [b'  lower.case  ', b'A/B', b'A\\B', b'C:D', b'E*F', b'G?H', b'.', b'..', b'...', b'',
            b'   ', b'\x7fDEL', b'TAB\tX', b'HIGH\xe4\xf6', b'N' * 104, b'N' * 105, b'N' * 106,
            b'M' * 244, b'M' * 245, b'mixed.Case', b'MIXED.CASE', b'x' * 300]
    for tag in tags * 2:
        d += b'\0AREA:' + tag + b'\r\n\0\0body\r'
    with open(path, 'wb') as f:
        f.write(bytes(d))
    return path


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--program', required=True)
    p.add_argument('--tight', required=True)
    p.add_argument('--work', required=True)
    p.add_argument('--workloads', default='W1,W3,W4')
    p.add_argument('--areas', default='10000,100000,1000000')
    args = p.parse_args()
    for field in ('program', 'tight', 'work'):
        setattr(args, field, os.path.abspath(getattr(args, field)))
    os.makedirs(args.work, exist_ok=True)
    prog, _ = targets.nodes(args.work, args.program)
    floors = {}
    for protocol in ('program', 'cheap'):
        floors[protocol] = os.path.join(args.work, 'tight-' + protocol)
        os.makedirs(floors[protocol], exist_ok=True)
        try:
            os.unlink(os.path.join(floors[protocol], 'QUORVIEL.JNL'))
        except FileNotFoundError:
            pass
    packets = [(w, targets.WORKLOADS[w]) for w in args.workloads.split(',') if w]
    packets += [('A%d' % n, targets.area_packet_args(n)) for n in
                (int(a) for a in args.areas.split(',') if a)]
    packets.append(('edges', None))
    faults = []
    for name, generate in packets:
        path = os.path.join(args.work, name + '.pkt')
        pkt = edge_packet(path) if generate is None else targets.make_packet(path, generate)
        found = check(pkt, prog, floors, args.tight)
        print('%-8s %s' % (name, 'same list, entries and START.NUMBER, both protocols'
                           if not found else '; '.join(found)))
        sys.stdout.flush()
        faults += found
    print('%d files differ' % len(faults))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
