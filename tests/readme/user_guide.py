#!/usr/bin/env python3
"""Runs the steps of README.md and of its guide doc/guide.md in a fresh
shell and home directory, and compares what each step prints with the
documents.

A step is a block fenced as ```sh; the block fenced as ```output that
follows it (before the next step) is what it prints, standard output and
error together; a step without one must print nothing. Time stamps
(HH:MM:SS.hh) and error locations ("at XXXXXXXX") match any value, and
the home directory is shown as ~. Blocks fenced otherwise are shown, not
run.

Usage: user_guide.py SOURCE-DIRECTORY BUILD-DIRECTORY [--home DIRECTORY]
                     [--section TITLE]...
The steps run in a working directory that stands for the top of the
source tree: build/ there is BUILD-DIRECTORY, examples/ the source tree's.
A section is looked up by its title in README.md, then in doc/guide.md.
Without --section the README's node set-up and the guide's sections that
go on from it run, and then the README's demo, which must leave nothing in
the temporary directory. --home keeps the home directory between calls
(for the install steps, run before and after an upgrade).
"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

DOCUMENTS = ['README.md', 'doc/guide.md']

GUIDE_SECTIONS = [
    'A node in five minutes',
    'Known areas',
    'Reading the log',
    'After a run-time error',
]


def sections_of(document, text):
    """The (document, section, kind, body) of every fenced block, in order."""
    blocks = []
    section = None
    fence = None
    for line in text.split('\n'):
        if fence is None:
            heading = re.match(r'#+ (.*)', line)
            if heading:
                section = heading.group(1).strip()
                continue
            opening = re.match(r'( *)```(\w*)\s*$', line)
            if opening:
                fence = (len(opening.group(1)), opening.group(2), [])
            continue
        indent, kind, body = fence
        if re.match(r' *```\s*$', line):
            blocks.append((document, section, kind, '\n'.join(body) + '\n'))
            fence = None
        else:
            body.append(line[indent:])
    return blocks


def steps_of(documents, sections):
    """The [document, section, step, expected output] of the named sections,
    in the order the sections are named; a section's steps come from the
    first document that has it."""
    blocks = []
    for document, text in documents:
        blocks += sections_of(document, text)
    steps = []
    for wanted in sections:
        found = [b for b in blocks if b[1] == wanted]
        if found:
            found = [b for b in found if b[0] == found[0][0]]
        for document, section, kind, body in found:
            if kind == 'sh':
                steps.append([document, section, body, ''])
            elif kind == 'output' and steps and steps[-1][1] == section:
                steps[-1][3] = body
    return steps


def normal(text, home=None):
    text = text.replace('\r', '')
    if home:
        text = text.replace(os.path.realpath(home), '~').replace(home, '~')
    text = re.sub(r'\b\d\d:\d\d:\d\d\.\d\d\b', 'HH:MM:SS.hh', text)
    text = re.sub(r'(Runtime error \d+ at )[0-9A-F]{8}', r'\1XXXXXXXX', text)
    return text.rstrip('\n')


def run_steps(steps, work, home, tmp):
    """Runs the steps in one shell; returns what each printed."""
    outputs = os.path.join(tmp, 'outputs')
    os.mkdir(outputs)
    script = []
    for i, (_, _, text, _) in enumerate(steps):
        # Braces, not a subshell, so that a cd or a variable of one step
        # holds for the next, as in a shell the steps are pasted into.
        script.append('{\n%s} >%s/%d 2>&1 </dev/null\n' % (text, outputs, i))
    env = {'HOME': home, 'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
           'LC_ALL': 'C', 'TMPDIR': tmp, 'SHELL': '/bin/bash'}
    # A new session has no controlling terminal, so the console text
    # arrives on the standard output, as it does under a tosser.
    subprocess.run(['bash', '--norc', '--noprofile'], input=''.join(script).encode(),
                   cwd=work, env=env, start_new_session=True, check=False)
    result = []
    for i in range(len(steps)):
        path = os.path.join(outputs, '%d' % i)
        with open(path, 'rb') as f:
            result.append(f.read().decode('utf-8', 'replace'))
    return result


def main(argv):
    args = argv[1:]
    sections, home = [], None
    while '--section' in args:
        i = args.index('--section')
        sections.append(args[i + 1])
        del args[i:i + 2]
    if '--home' in args:
        i = args.index('--home')
        home = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    source, build = (os.path.abspath(a) for a in args)
    documents = []
    for name in DOCUMENTS:
        with open(os.path.join(source, name), encoding='utf-8') as f:
            documents.append((name, f.read()))
    wanted = sections or GUIDE_SECTIONS
    steps = steps_of(documents, wanted)
    missing = [w for w in wanted if not any(step[1] == w for step in steps)]
    if missing:
        sys.exit('user_guide.py: no steps found in %s for %s' % (' or '.join(DOCUMENTS), missing))

    failures = 0
    with tempfile.TemporaryDirectory(prefix='quorviel-guide.') as scratch:
        work = os.path.join(scratch, 'source')
        tmp = os.path.join(scratch, 'tmp')
        os.mkdir(work)
        os.mkdir(tmp)
        os.symlink(build, os.path.join(work, 'build'))
        os.symlink(os.path.join(source, 'examples'), os.path.join(work, 'examples'))
        if home is None:
            home = os.path.join(scratch, 'home')
        os.makedirs(home, exist_ok=True)
        for (document, section, text, expected), actual in zip(steps, run_steps(steps, work, home, tmp)):
            if normal(actual, home) != normal(expected):
                failures += 1
                diff = difflib.unified_diff(normal(expected).split('\n'),
                                            normal(actual, home).split('\n'),
                                            document, 'printed', lineterm='')
                print('The step of "%s" in %s prints other than it shows:\n%s\n%s\n'
                      % (section, document, text, '\n'.join(diff)))

        if not sections:
            demo = subprocess.run(['sh', os.path.join(work, 'examples', 'run-example.sh'),
                                   os.path.join(build, 'quorviel')],
                                  cwd=work, env={'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
                                                 'TMPDIR': tmp, 'LC_ALL': 'C'},
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  start_new_session=True, check=False)
            left = sorted(n for n in os.listdir(tmp) if n != 'outputs')
            if demo.returncode != 0:
                failures += 1
                print('examples/run-example.sh failed (exit status %d): %s'
                      % (demo.returncode, demo.stderr.decode('utf-8', 'replace')))
            elif left:
                failures += 1
                print('examples/run-example.sh left %s in the temporary directory' % ', '.join(left))
    if failures:
        sys.exit(1)
    print('%d steps of %s print what they show' % (len(steps), ' and '.join(DOCUMENTS)))


if __name__ == '__main__':
    main(sys.argv)
