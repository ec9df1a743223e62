#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small inputs in each target's input layout that reach the
cases the rules single out (line ends across buffer loads, long lines,
Ctrl-Z, placeholders, tags at block ends, ...); the fuzzer grows the rest.
Run it again after changing a target's input layout.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    directory = os.path.join(HERE, 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as f:
        f.write(data)


def packet(*areas, netmail=False):
    """A type-2 packet: a 58-byte header, packed messages, two zero bytes."""
    data = struct.pack('<HHHHHHHHHHHH', 1, 2, 2026, 11, 22, 7, 0, 0, 0, 2, 100, 200)
    data += b'\xfe\x00' + b'\0' * 8 + struct.pack('<HH', 2, 2)
    data += b'\0' * (58 - len(data))
    messages = [(a, b'Hello.\r') for a in areas]
    if netmail:
        messages.append((None, b'Private.\r'))
    for area, body in messages:
        data += struct.pack('<HHHHHHH', 2, 1, 2, 100, 200, 0, 0)
        data += b'22 Dec 26  07:00:00\0All\0Sysop\0Subject\0'
        if area is not None:
            data += b'AREA:' + area + b'\r'
        data += b'\x01MSGID: 2:100/1 12345678\r' + body
        if area is not None:
            data += b'SEEN-BY: 100/1 2\r\x01PATH: 100/1\r'
        data += b'\0'
    return data + b'\0\0'


def line_file_reader():
    # Layout: a byte n (mod 8), n load sizes (1 + byte mod 128), the file.
    write('line_file_reader', 'cr-and-crlf', b'\0A\rB\r\nD')
    write('line_file_reader', 'lf-alone', b'\0A\nB\r\n')
    write('line_file_reader', 'ctrl-z-ends', b'\0A\r\n\x1aB\r\n')
    write('line_file_reader', 'long-line', b'\x01\x0f' + b'L' * 300 + b'\r\nX')
    write('line_file_reader', 'cr-ends-a-load', b'\x02\x7f\x00' + b'x' * 127 + b'\r\nY\r')
    write('line_file_reader', 'empty', b'\0')
    write('line_file_reader', 'one-byte-loads', b'\x01\x00' + b'AB\r\n\r\r\nC\x1a')


def control_file():
    write('control_file', 'example', open(os.path.join(HERE, '..', 'examples', 'node',
                                                       'QUORVIEL.CTL'), 'rb').read())
    write('control_file', 'edge-lines',
          b'  % comment after blanks\r\n'
          b'log $defpath$RUN.LOG\r\n'
          b'ORIGIN first\r\nORIGIN two  words  %\r\n'
          b'LOG\r\n'
          b'FLAGS\tEM\r\n'
          b'Echo $NAME$ $DEFPATH$ $NUMBER$\r\n'
          b'ADDRESS    2:100/1   \r'
          b'PATH ' + b'p' * 300 + b'\r\n'
          b'\x1aRSEC1 10\r\n')
    write('control_file', 'lf-only', b'AREACONTROL A.CTL\nMESSAGEAREAS B.CFG\nLOG $DEFPATH$L\n')
    write('control_file', 'defpath-twice', b'LOG $DEFPATH$$DefPath$X.LOG\r\n')


def take_number():
    for name, text in [('decimal', b'42'), ('blanks-sign', b'   -13'), ('hex', b'$ff'),
                       ('hex-minus-one', b'$FFFFFFFF'), ('hex-leading-zeros', b'$0000000010'),
                       ('hex-too-long', b'$100000000'), ('largest', b'2147483647'),
                       ('too-large', b'2147483648'), ('smallest', b'-2147483648'),
                       ('sign-alone', b'+'), ('trailing-blank', b'42 '), ('tab', b'\t5')]:
        write('take_number', name, text)


def replace_text():
    # Layout: search length byte (below 128: mod 12, else minus 128),
    # replacement length byte, search, replacement, text.
    def case(name, search, replacement, text):
        assert len(search) < 12
        write('replace_text', name, bytes([len(search), len(replacement)]) + search + replacement + text)
    case('name-twice', b'$NAME$', b'LOCAL.CHAT', b'ECHO $NAME$ D:\\MAIL\\$name$')
    case('defpath', b'$DEFPATH$', b'D:\\NODE\\', b'$DEFPATH$RUN.LOG')
    case('nested', b'$NAME$', b'', b'$NA$NAME$ME$')
    case('replacement-holds-search', b'$NAME$', b'x$name$x', b'$NAME$ and $Name$')
    case('cut-at-255', b'$NAME$', b'R' * 20, b'$NAME$' + b't' * 244)
    case('empty-search', b'', b'X', b'ANY TEXT')


def block_scan():
    # Layout: a byte whose value mod 8 is one less than the number of block
    # sizes, the sizes (each two bytes, 1 + little-endian value), used in
    # turn, then the packet.
    def sizes(*ns):
        return bytes([len(ns) - 1]) + b''.join(struct.pack('<H', n - 1) for n in ns)
    p = packet(b'LOCAL.CHAT', b'fido.test', b'', b'  BLANKS  ', netmail=True)
    write('block_scan', 'packet-one-block', sizes(4096) + p)
    write('block_scan', 'packet-small-blocks', sizes(61) + p)
    write('block_scan', 'packet-uneven-blocks', sizes(1, 7, 33, 2, 64) + p)
    write('block_scan', 'tag-at-block-end', sizes(16) + b'\0AREA:ABCDEFGHIJ\r\0AREA:X\r\0\0')
    write('block_scan', 'cut-in-pattern-and-on-cr', sizes(3, 5, 2) + b'\0AREA:AB\r\0AREA:C\r\n\0AREA:D\r')
    write('block_scan', 'long-tag', sizes(600) + b'\0AREA:' + b'T' * 300 + b'\r\n\0AREA:Y\r')
    write('block_scan', 'long-tag-across-blocks', sizes(100, 1) + b'\0AREA:' + b'T' * 300 + b'\r\n\0AREA:Y\r')
    write('block_scan', 'pattern-after-cr', sizes(100) + b'\0AREA:A\r\0AREA:B\r\0\0AREA:C\r')


def whole_run():
    # Layout: an options byte (see whole_run_fuzzer.cc), with the START.NUMBER
    # bits 3 a length byte and the file's content, then the packet.
    p = packet(b'LOCAL.CHAT', b'local.chat', b'Fido.Test', b'', b'  BLANKS  ', b'$NAME$',
               b'A$NUMBER$', b'X' * 260, netmail=True)
    write('whole_run', 'log-no-start-number', b'\x01' + p)
    write('whole_run', 'start-41-old-files', b'\x0b' + p)
    write('whole_run', 'wrap-ctrl-z-few-settings', b'\x3d' + p)
    write('whole_run', 'start-number-trailing-blank', b'\x07\x05' + b'12 \r\n' + p)
    write('whole_run', 'start-number-hex-lines', b'\x07\x10' + b' $7FFFFFFF\r\n99\r\n' + p)
    write('whole_run', 'left-over-list-relative', b'\xc3' + packet(b'OLD.AREA', b'NEW.AREA'))
    write('whole_run', 'no-area', b'\x0b' + packet(netmail=True))
    write('whole_run', 'empty-packet', b'\x01')
    write('whole_run', 'odd-tags', b'\x01' + packet(b'A\x1aB', b'with/slash', b'tab\there', b'\xe4\xf6'))


def setup_record():
    """Records as the program writes them, and a torn one."""
    head = (b'QUORVIEL SETUP RECORD 3\r\nSTART 6\r\nEND 8\r\nSTORE KEPT\r\n'
            b'AREACONTROL KEPT 418 418 14470056309581164835 0A -\r\n'
            b'MESSAGEAREAS CREATED 25 24 9485017608060650378 0A 1A\r\n'
            b'VALUES 244E414D4524 - - - - - - - - - - -\r\nTAG BBS.ADS\r\nTAG LINUX\r\n'
            b'SEEN OLD.AREA\r\nMOVE 0 33 77 45434820580D0A\r\n')
    write('setup_record', 'whole', head + b'CHECK 1\r\n')
    write('setup_record', 'torn', head[:120])
    write('setup_record', 'one-file', head.replace(b'MESSAGEAREAS CREATED 25 24 9485017608060650378 0A 1A', b'MESSAGEAREAS SAME'))


if __name__ == '__main__':
    line_file_reader()
    control_file()
    take_number()
    replace_text()
    block_scan()
    whole_run()
    setup_record()
