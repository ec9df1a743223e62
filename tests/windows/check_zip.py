#!/usr/bin/env python3
"""Checks the Windows zip: it holds the program, the example control file,
the manual as text, its README.TXT, the licence and the example node; its
README.TXT lists exactly the files the zip holds; and the two text files
are plain ASCII with CR LF line ends and no overstrike (no backspace, no
escape sequence), as Notepad shows them.

Usage: check_zip.py ZIP
"""
import re
import sys
import zipfile

REQUIRED = ['quorviel.exe', 'QUORVIEL.CTL.example', 'QUORVIEL.TXT', 'README.TXT',
            'LICENSE.TXT', 'EXAMPLES/NODE/QUORVIEL.CTL']


def files_of(archive):
    """The zip's files, without the one top folder, with / between folders."""
    return {n.split('/', 1)[1]: n for n in archive.namelist() if not n.endswith('/')}


def listed_in(readme):
    """The files the README's list under "This folder holds:" names: an
    entry is a line indented by two blanks whose first word is a path; a
    folder entry (ending in \\) holds the *.PKT names of its description."""
    lines = readme.split('\r\n')
    start = lines.index('This folder holds:') + 1
    listed, folder = set(), None
    for line in lines[start:]:
        if line and not line.startswith(' '):
            break
        entry = re.match(r'  (\S+)', line)
        if entry:
            name = entry.group(1).replace('\\', '/')
            folder = name if name.endswith('/') else None
            if not folder:
                listed.add(name)
        if folder:
            listed.update(folder + p for p in re.findall(r'\b[0-9A-Z]{8}\.PKT\b', line))
    return listed


def plain_text_faults(name, data):
    faults = []
    if re.search(rb'[\x08\x1b]', data):
        faults.append('%s has backspaces or escape sequences' % name)
    if re.search(rb'[^\x09\x0a\x0d\x20-\x7e]', data):
        faults.append('%s has bytes outside printable ASCII' % name)
    if re.search(rb'(?<!\r)\n', data) or not data.endswith(b'\r\n'):
        faults.append('%s has a line that does not end with CR LF' % name)
    return faults


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    archive = zipfile.ZipFile(argv[1])
    files = files_of(archive)
    faults = ['the zip lacks ' + n for n in REQUIRED if n not in files]
    if not faults:
        readme = archive.read(files['README.TXT'])
        listed = listed_in(readme.decode('ascii', 'replace'))
        faults += ['README.TXT names %s, which the zip lacks' % n for n in sorted(listed - set(files))]
        faults += ['README.TXT does not name %s' % n for n in sorted(set(files) - listed)]
        for name in ('README.TXT', 'QUORVIEL.TXT'):
            faults += plain_text_faults(name, archive.read(files[name]))
    for fault in faults:
        print('check_zip.py: ' + fault)
    if faults:
        sys.exit(1)
    print('check_zip.py: the zip holds %d files, each named in its README.TXT' % len(files))


if __name__ == '__main__':
    main(sys.argv)
