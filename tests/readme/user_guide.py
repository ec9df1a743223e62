#!/usr/bin/env python3
"""Runs the steps of README.md's user guide in a fresh shell and home
directory, and compares what each step prints with the guide.

A step is a block fenced as ```sh; the block fenced as ```output that
follows it (before the next step) is what it prints, standard output and
error together; a step without one must print nothing. Time stamps
(HH:MM:SS.hh) and error locations ("at XXXXXXXX") match any value. Blocks
fenced otherwise are shown, not run.

Usage: user_guide.py SOURCE-DIRECTORY BUILD-DIRECTORY [--home DIRECTORY]
                     [--section TITLE]...
The steps run in a working directory that stands for the top of the
source tree: build/ there is BUILD-DIRECTORY, examples/ the source tree's.
Without --section the steps of the user guide's node set-up, log and
run-time error sections run, and then the README's demo, which must leave
nothing in the temporary directory. --home keeps the home directory
between calls (for the package steps, run before and after an upgrade).
"""
import difflib
import os
import re
import subprocess
import sys
import tempfile

GUIDE_SECTIONS = [
    'Setting up a node in five minutes',
    'Reading the log',
    'After a run-time error',
]


def steps_of(readme, sections):
    """The (section, step, expected output) of the named sections, in order."""
    steps = []
    section = None
    fence = None
    for line in readme.split('\n'):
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
            text = '\n'.join(body) + '\n'
            if section in sections:
                if kind == 'sh':
                    steps.append([section, text, ''])
                elif kind == 'output' and steps and steps[-1][0] == section:
                    steps[-1][2] = text
            fence = None
        else:
            body.append(line[indent:])
    return steps


def normal(text):
    text = text.replace('\r', '')
    text = re.sub(r'\b\d\d:\d\d:\d\d\.\d\d\b', 'HH:MM:SS.hh', text)
    text = re.sub(r'(Runtime error \d+ at )[0-9A-F]{8}', r'\1XXXXXXXX', text)
    return text.rstrip('\n')


def run_steps(steps, work, home, tmp):
    """Runs the steps in one shell; returns what each printed."""
    outputs = os.path.join(tmp, 'outputs')
    os.mkdir(outputs)
    script = []
    for i, (_, text, _) in enumerate(steps):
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
    with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
        readme = f.read()
    steps = steps_of(readme, sections or GUIDE_SECTIONS)
    if not steps:
        sys.exit('user_guide.py: no steps found in README.md for %s' % (sections or GUIDE_SECTIONS))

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
        for (section, text, expected), actual in zip(steps, run_steps(steps, work, home, tmp)):
            if normal(actual) != normal(expected):
                failures += 1
                diff = difflib.unified_diff(normal(expected).split('\n'), normal(actual).split('\n'),
                                            'README.md', 'printed', lineterm='')
                print('The step of "%s" prints other than the guide shows:\n%s\n%s\n'
                      % (section, text, '\n'.join(diff)))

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
    print('%d steps of README.md print what the guide shows' % len(steps))


if __name__ == '__main__':
    main(sys.argv)
