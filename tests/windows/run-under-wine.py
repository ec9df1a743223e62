#!/usr/bin/env python3
"""The Windows build's end-to-end cases, run under wine without a display.

Runs quorviel.exe on every golden case folder (tests/e2e/cases, in the
format that tests/e2e/golden_test.cc reads) and on the failure-exit cases of
tests/windows/cases, which add a file "readonly" naming the files that get
the read-only attribute before the run. Each case runs in a fresh program
directory holding a copy of the program; every file it leaves, the exit code
and the two standard streams are compared byte for byte ("HH:MM:SS.hh"
stands for any time stamp, "XXXXXXXX" for any error location, and
"NODE-DIRECTORY/" for the program directory as the program names it).

Wine started without a terminal gives the program no console, so opening
CONOUT$ fails and the program writes its console text to the standard
output, as a Windows program without a console does. The cases therefore
check the console text on the standard output, in the order the program
writes it: the banner (up to its empty line), then what the case expects on
the standard output (setup files named by an empty setting), then the rest
of the console text.

Then it raises real processor faults through the program's fault handler
(quorviel_fault_probe.exe) and checks the report line and exit code, and
has two processes append to one file in turns through the platform layer's
appending opens, as the log and the setup files are opened
(quorviel_append_probe.exe): every record of both must be in the file once,
whole and in order, and each handle may write at the end only.

Usage: run-under-wine.py BUILD_DIR [SOURCE_DIR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIMESTAMP = b"HH:MM:SS.hh"
LOCATION = b"XXXXXXXX"
TIME_DIGITS = re.compile(rb"\d\d:\d\d:\d\d\.\d\d")
HEX_DIGITS = re.compile(rb"[0-9A-F]{8}")

# A fault, and the report and exit code it must end with.
FAULTS = [
    ("access", 216, b"Runtime error 216 at XXXXXXXX (Exception C0000005).\r\n"),
    ("divide", 200, b"Runtime error 200 at XXXXXXXX (Exception C000009B).\r\n"),
    ("stack", 202, b"Runtime error 202 at XXXXXXXX (Exception 80000001).\r\n"),
    ("breakpoint", 217, b"Runtime error 217 at XXXXXXXX (Exception C000009F).\r\n"),
    ("other", 217, b"Runtime error 217 at XXXXXXXX (Exception E0001234).\r\n"),
    ("range", 201, b"Runtime error 201 at XXXXXXXX.\r\n"),
]


def pattern_difference(expected, actual):
    """Empty when `actual` matches `expected`; otherwise where it first differs."""
    e = a = 0
    while e < len(expected):
        if expected.startswith(TIMESTAMP, e) and TIME_DIGITS.match(actual, a):
            e += len(TIMESTAMP)
            a += len(TIMESTAMP)
            continue
        if expected.startswith(LOCATION, e) and HEX_DIGITS.match(actual, a):
            e += len(LOCATION)
            a += len(LOCATION)
            continue
        if a >= len(actual) or actual[a] != expected[e]:
            return "offset %d: expected %s, got %s" % (
                a, expected[e:e + 16].hex(" "), actual[a:a + 16].hex(" "))
        e += 1
        a += 1
    if a != len(actual):
        return "offset %d: expected the end, got %s" % (a, actual[a:a + 16].hex(" "))
    return ""


def in_case_terms(data, program_dir):
    """`data` with the program directory, as wine shows it to the program
    (drive Z: and backslashes, with its trailing one), written NODE-DIRECTORY/."""
    shown = ("Z:" + program_dir.replace("/", "\\") + "\\").encode()
    return data.replace(shown, b"NODE-DIRECTORY/")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


# Records each of the two appending processes writes, taking turns.
APPEND_RECORDS = 50


def append_in_turns(wine, directory, probe, mode, environment):
    """Two probes appending to one file in turns; returns the problems found.

    Wine puts an append-only write at the end it looks up just before, not
    in one step as Windows does, so two processes writing at the very same
    moment can overwrite each other under wine whatever the program asks
    for; the probes take turns, and each checks that its handle may write at
    the end only, which is what makes Windows append in one step."""
    name = "SHARED.LOG"
    path = os.path.join(directory, name)
    if os.path.exists(path):
        os.remove(path)
    head = b"; old\r\n" if mode == "setup" else b""
    if mode == "setup":
        with open(path, "wb") as f:
            f.write(head)
    probes = [subprocess.Popen([wine, probe, mode, name, ident, str(APPEND_RECORDS), str(len(head))],
                               cwd=directory, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
              for ident in ("A", "B")]
    problems = []
    for ident, started in zip("AB", probes):
        try:
            code = started.wait(timeout=300)
        except subprocess.TimeoutExpired:
            started.kill()
            code = started.wait()
        if code == 4:
            problems.append("probe %s: the handle may write elsewhere than at the end" % ident)
        elif code != 0:
            problems.append("probe %s ended with %d" % (ident, code))
    want = head + b"".join(("%s:%06d\r\n" % (i, n)).encode()
                           for n in range(APPEND_RECORDS) for i in "AB")
    difference = pattern_difference(want, read(path))
    if difference:
        problems.append(name + ": " + difference)
    return problems


def collect(root):
    """Every file and directory below `root`, by relative name; directories end in '/'."""
    found = {}
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        for name in subdirectories:
            found[prefix + name + "/"] = b""
        for name in files:
            # The run lock's file, which every run that locks leaves empty.
            if prefix == "" and name == "QUORVIEL.LCK":
                continue
            found[prefix + name] = read(os.path.join(directory, name))
    return found


def merged_standard_output(console, stdout):
    """The console text and the standard output as one stream, in writing order."""
    if not stdout:
        return console
    banner_end = console.find(b"\r\n\r\n")
    banner_end = len(console) if banner_end < 0 else banner_end + 4
    return console[:banner_end] + stdout + console[banner_end:]


def run(wine, directory, program, arguments, environment):
    started = subprocess.run([wine, program] + arguments, cwd=directory, env=environment,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120)
    return started.returncode, started.stdout, started.stderr


def run_case(wine, exe, case, environment):
    """Runs one case folder; returns the list of its failures."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="quorviel-case-") as program_dir:
        shutil.copy(exe, os.path.join(program_dir, "quorviel.exe"))
        expected = collect(os.path.join(case, "in"))
        for name, data in expected.items():
            path = os.path.join(program_dir, name)
            if name.endswith("/"):
                os.makedirs(path, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
        # Wine shows a file without write permission as read-only.
        read_only = read(os.path.join(case, "readonly")).decode().split()
        for name in read_only:
            os.chmod(os.path.join(program_dir, name), 0o444)
        expected.update(collect(os.path.join(case, "out")))
        for name in read(os.path.join(case, "gone")).decode().split("\n"):
            expected.pop(name, None)
        arguments = [line for line in read(os.path.join(case, "args")).decode().split("\n") if line]

        code, stdout, stderr = run(wine, program_dir, "quorviel.exe", arguments, environment)
        stdout = in_case_terms(stdout, program_dir)
        stderr = in_case_terms(stderr, program_dir)

        exit_text = read(os.path.join(case, "exit")).strip()
        expected_exit = int(exit_text) if exit_text else 0
        if code != expected_exit:
            failures.append("exit code %d, expected %d" % (code, expected_exit))
        out = merged_standard_output(read(os.path.join(case, "console")),
                                     read(os.path.join(case, "stdout")))
        for stream, want, got in (("standard output (console text)", out, stdout),
                                  ("standard error", read(os.path.join(case, "stderr")), stderr)):
            difference = pattern_difference(want, got)
            if difference:
                failures.append("%s: %s" % (stream, difference))
        actual = collect(program_dir)
        actual.pop("quorviel.exe", None)
        for name in read_only:  # so that the directory can be removed
            if os.path.exists(os.path.join(program_dir, name)):
                os.chmod(os.path.join(program_dir, name), 0o644)
        for name, data in sorted(expected.items()):
            if name not in actual:
                failures.append("missing file " + name)
                continue
            difference = pattern_difference(data, in_case_terms(actual[name], program_dir))
            if difference:
                failures.append("file %s: %s" % (name, difference))
        for name in sorted(set(actual) - set(expected)):
            failures.append("unexpected file " + name)
    return failures


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    source = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                             os.path.join(os.path.dirname(__file__), "..", ".."))
    exe = os.path.join(build, "quorviel.exe")
    probe = os.path.join(build, "tests", "windows", "quorviel_fault_probe.exe")
    append_probe = os.path.join(build, "tests", "windows", "quorviel_append_probe.exe")
    wine = shutil.which("wine") or shutil.which("wine64")
    if wine is None:
        sys.exit("wine is not installed")

    environment = dict(os.environ)
    environment["WINEDEBUG"] = "-all"
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    own_prefix = "WINEPREFIX" not in environment
    if own_prefix:
        environment["WINEPREFIX"] = tempfile.mkdtemp(prefix="quorviel-wine-")
    # Wine asks to install Mono and Gecko into a new prefix; the program needs neither.
    environment["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    started = time.monotonic()
    subprocess.run(["wineboot", "-i"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    print("wine prefix made in %.1f s" % (time.monotonic() - started))

    cases = []
    for folder in (os.path.join(source, "tests", "e2e", "cases"),
                   os.path.join(source, "tests", "windows", "cases")):
        if os.path.isdir(folder):
            cases += [os.path.join(folder, name) for name in sorted(os.listdir(folder))]
    failed = 0
    started = time.monotonic()
    for case in cases:
        failures = run_case(wine, exe, case, environment)
        name = os.path.relpath(case, source)
        print(("FAIL " if failures else "ok   ") + name)
        for failure in failures:
            print("     " + failure)
        failed += bool(failures)

    with tempfile.TemporaryDirectory(prefix="quorviel-fault-") as directory:
        for fault, number, report in FAULTS:
            code, stdout, stderr = run(wine, directory, probe, [fault], environment)
            problems = []
            if code != number:
                problems.append("exit code %d, expected %d" % (code, number))
            difference = pattern_difference(report, stderr)
            if difference:
                problems.append("standard error: " + difference)
            if stdout:
                problems.append("standard output not empty: " + stdout[:32].hex(" "))
            print(("FAIL " if problems else "ok   ") + "fault " + fault)
            for problem in problems:
                print("     " + problem)
            failed += bool(problems)
    append_modes = ("log", "setup")
    with tempfile.TemporaryDirectory(prefix="quorviel-append-") as directory:
        for mode in append_modes:
            problems = append_in_turns(wine, directory, append_probe, mode, environment)
            print(("FAIL " if problems else "ok   ") + "two processes appending to one " + mode + " file")
            for problem in problems:
                print("     " + problem)
            failed += bool(problems)
    print("%d of %d cases failed, in %.1f s" % (failed, len(cases) + len(FAULTS) + len(append_modes),
                                                 time.monotonic() - started))
    subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    if own_prefix:
        shutil.rmtree(environment["WINEPREFIX"], ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
