#!/usr/bin/env python3
"""Writes a well-formed type-2 FidoNet packet for the benchmark.

The packet has the 58-byte packet header and packed messages (type word,
addresses, attribute and cost words, then the zero-terminated date, to,
from and subject fields and the message text). An echomail text starts
with its AREA line and carries kludge lines, body lines, a tear line, an
origin line, SEEN-BY lines and a PATH line; a netmail text has no AREA
line. Every area of the packet occurs at least once.

Usage: make_packets.py OUT --messages N --areas N
                       [--size BYTES | --body BYTES] [--netmail PERCENT]
                       [--pool N] [--seed N]

--pool draws the packet's areas from a pool of N area tags that is the same
for every packet, whatever its seed, as the packets of one inbound share
their areas; without it every packet has areas of its own.

--size aims at a total packet size: the body of every message is made as
long as the size needs. --body gives the body length of a message instead.
"""
import argparse
import random
import struct
import sys

MONTHS = [b'Jan', b'Feb', b'Mar', b'Apr', b'May', b'Jun',
          b'Jul', b'Aug', b'Sep', b'Oct', b'Nov', b'Dec']
WORDS = [b'node', b'echo', b'mail', b'point', b'tosser', b'packet', b'area',
         b'sysop', b'modem', b'zone', b'net', b'nodelist', b'binkp', b'poll',
         b'crash', b'hold', b'route', b'file', b'request', b'origin']
GROUPS = [b'FIDO', b'R50', b'NET', b'TECH', b'LOCAL', b'OS2', b'LINUX', b'DEV']
NAMES = [b'All', b'Sysop', b'Joe Random', b'Alice Point', b'Bob Node']


def packet_header(rng):
    # orig node, dest node, year, month (0-based), day, hour, minute, second,
    # baud, packet type 2, orig net, dest net, product, serial, password,
    # orig zone, dest zone, then the type-2+ tail padded to 58 bytes.
    h = struct.pack('<HHHHHHHHHHHH', 1, 2, 2026, 3, 14, 7, 30, 0, 0, 2, 100, 200)
    h += bytes([0xFE, 0]) + b'PASSWORD'[:8] + struct.pack('<HH', 2, 2)
    h += b'\0' * (58 - len(h))
    assert len(h) == 58
    return h


def area_tags(count, rng):
    tags = []
    seen = set()
    i = 0
    while len(tags) < count:
        tag = b'%s.%s.%05d' % (rng.choice(GROUPS), rng.choice(WORDS).upper(), i)
        i += 1
        if tag not in seen:
            seen.add(tag)
            tags.append(tag)
    return tags


def pool_tags(pool):
    """The shared pool of `pool` tags, made with a seed of its own, so that
    every packet draws from the same one."""
    return area_tags(pool, random.Random(0x400))


def body_text(length, rng):
    """Body lines of words, CR-ended, exactly `length` bytes (no zero byte)."""
    if length <= 0:
        return b''
    line = []
    out = []
    size = 0
    while size < length:
        word = rng.choice(WORDS)
        line.append(word)
        if rng.random() < 0.12:
            text = b' '.join(line) + b'.\r'
            out.append(text)
            size += len(text)
            line = []
    data = b''.join(out)
    return data[:length - 1] + b'\r' if length > 1 else b'\r'


class BodySource:
    """Hands out body texts cut from one prepared text, so that a gigabyte
    packet does not take minutes to write."""

    def __init__(self, rng):
        self.rng = rng
        self.pool = body_text(1 << 20, rng)

    def take(self, length):
        if length <= 0:
            return b''
        parts = []
        left = length
        while left > 0:
            start = self.rng.randrange(0, len(self.pool) // 2)
            piece = self.pool[start:start + min(left, len(self.pool) - start)]
            parts.append(piece)
            left -= len(piece)
        data = b''.join(parts)
        return data[:length - 1] + b'\r'


def message(index, tag, body, rng):
    orig = 1 + index % 500
    fields = struct.pack('<HHHHHHH', 2, orig, 2, 100, 200, 0 if tag else 0x0001, 0)
    date = b'%02d %s %02d  %02d:%02d:%02d' % (
        1 + index % 28, MONTHS[index % 12], 26, index % 24, index % 60, (index * 7) % 60)
    assert len(date) == 19
    fields += date + b'\0'
    fields += rng.choice(NAMES) + b'\0' + rng.choice(NAMES) + b'\0'
    fields += b'Re: message %d\0' % index
    text = []
    if tag is not None:
        text.append(b'AREA:' + tag + b'\r')
    else:
        text.append(b'\x01INTL 2:200/2 2:100/%d\r' % orig)
    text.append(b'\x01MSGID: 2:100/%d %08x\r' % (orig, index))
    text.append(b'\x01TZUTC: 0100\r')
    text.append(b'\x01PID: make_packets 1.0\r')
    text.append(body)
    if tag is not None:
        text.append(b'--- make_packets\r')
        text.append(b' * Origin: A benchmark node (2:100/%d)\r' % orig)
        text.append(b'SEEN-BY: 100/1 2 3 %d 200/2\r' % orig)
        text.append(b'\x01PATH: 100/%d 1\r' % orig)
    return fields + b''.join(text) + b'\0'


def main(argv):
    ap = argparse.ArgumentParser(description='Writes a benchmark packet.')
    ap.add_argument('out')
    ap.add_argument('--messages', type=int, required=True)
    ap.add_argument('--areas', type=int, required=True)
    ap.add_argument('--size', type=int, help='total packet size to aim at')
    ap.add_argument('--body', type=int, default=400, help='body bytes per message')
    ap.add_argument('--netmail', type=float, default=5.0, help='percent of netmail messages')
    ap.add_argument('--pool', type=int, help='draw the areas from a shared pool of this many')
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args(argv[1:])

    rng = random.Random(args.seed)
    netmail = int(args.messages * args.netmail / 100)
    echomail = args.messages - netmail
    if args.areas > echomail:
        raise SystemExit('more areas than echomail messages')
    if args.pool is not None:
        if args.areas > args.pool:
            raise SystemExit('more areas than the pool holds')
        tags = rng.sample(pool_tags(args.pool), args.areas)
    else:
        tags = area_tags(args.areas, rng)
    # Every area once, the rest drawn at random, all in random order.
    kinds = list(range(args.areas)) + [rng.randrange(args.areas)
                                      for _ in range(echomail - args.areas)]
    kinds += [None] * netmail
    rng.shuffle(kinds)

    body = args.body
    if args.size is not None:
        # Measure the frame of an empty-bodied message, then share out the rest.
        frame = sum(len(message(i, None if k is None else tags[k], b'', rng))
                    for i, k in enumerate(kinds[:1000]))
        frame = frame * args.messages / min(1000, args.messages)
        body = max(0, int((args.size - 58 - 2 - frame) / args.messages))

    source = BodySource(rng)
    written = 0
    with open(args.out, 'wb', buffering=1 << 20) as out:
        out.write(packet_header(rng))
        written += 58
        for i, k in enumerate(kinds):
            m = message(i, None if k is None else tags[k], source.take(body), rng)
            out.write(m)
            written += len(m)
        out.write(b'\0\0')
        written += 2
    print('%s: %d bytes, %d messages (%d netmail), %d areas'
          % (args.out, written, args.messages, netmail, args.areas))


if __name__ == '__main__':
    main(sys.argv)
