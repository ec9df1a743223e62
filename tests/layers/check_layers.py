#!/usr/bin/env python3
"""Checks the layering of src/ against the layer order it is given (CMake's
QUORVIEL_LAYERS, bottom up, the one place the order is written): a file
includes project headers of its own folder and the folders below it only,
only the platform layer's system folders include system headers, and
ARCHITECTURE.md's drawing of the layers (top down) names the same order.
The linker checks the same order on the symbols (each layer is a library
linked to the ones below only, see CMakeLists.txt).

With --loops it also lists the loops of includes among the files of one
folder, each stem (its .h and its .cc) counted as one: a.cc including b.h
and b.cc including a.h is a loop.

Usage: check_layers.py SOURCE_DIR LAYER,LAYER,... [--loops]"""
import pathlib
import re
import sys

# An #include line: its kind ('"' for the program's own, '<' for a
# library's) and the header it names.
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# A line of ARCHITECTURE.md's drawing: a layer's name, then what it holds.
DRAWN = re.compile(r"^(\w+) +\S")


def drawn_order(architecture):
    """The layers ARCHITECTURE.md's first code block draws, bottom up."""
    block = architecture.split("```")[1]
    return [m.group(1) for m in map(DRAWN.match, block.splitlines()) if m][::-1]


def loops(src):
    """The loops of includes inside each folder of src/, as lists of stems."""
    found = []
    folders = {}
    for path in sorted(src.rglob("*")):
        if path.suffix in (".h", ".cc"):
            folders.setdefault(path.parent, []).append(path)
    for folder, paths in folders.items():
        stems = {p.stem for p in paths}
        edges = {stem: set() for stem in stems}
        prefix = folder.relative_to(src).as_posix() + "/"
        for path in paths:
            for kind, header in INCLUDE.findall(path.read_text(errors="replace")):
                if kind == '"' and header.startswith(prefix) and "/" not in header[len(prefix):]:
                    target = pathlib.PurePosixPath(header).stem
                    if target in stems and target != path.stem:
                        edges[path.stem].add(target)
        # Depth-first search; a grey stem met again closes a loop.
        state = {}
        def visit(stem, trail):
            state[stem] = "grey"
            for target in sorted(edges[stem]):
                if state.get(target) == "grey":
                    found.append(prefix + " -> ".join(trail[trail.index(target):] + [target]))
                elif target not in state:
                    visit(target, trail + [target])
            state[stem] = "black"
        for stem in sorted(stems):
            if stem not in state:
                visit(stem, [stem])
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    src = root / "src"
    layers = sys.argv[2].split(",")
    faults = []
    drawn = drawn_order((root / "ARCHITECTURE.md").read_text())
    if drawn != layers:
        faults.append(f"ARCHITECTURE.md draws the layers {drawn}, the build orders them {layers}")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        relative = path.relative_to(src)
        layer = relative.parts[0]
        system_folder = layer == "platform" and len(relative.parts) > 2
        if layer not in layers:
            faults.append(f"{relative}: in {layer}/, which is no layer")
            continue
        for kind, header in INCLUDE.findall(path.read_text(errors="replace")):
            if kind == '"':
                target = header.split("/")[0]
                if target not in layers:
                    faults.append(f"{relative}: includes \"{header}\", outside the layers")
                elif layers.index(target) > layers.index(layer):
                    faults.append(f"{relative}: includes \"{header}\" of a layer above {layer}/")
                elif target == "platform" and header.count("/") > 1 and not system_folder:
                    faults.append(f"{relative}: includes \"{header}\" of one system's layer")
            elif not system_folder and ("." in header or "/" in header):
                # <cstdint>, <cstring>, ...: the standard library; a name
                # with a dot or a folder is a system's header.
                faults.append(f"{relative}: includes <{header}>, a system header")
    if "--loops" in sys.argv[3:]:
        faults += [f"a loop of includes: {loop}" for loop in loops(src)]
    for fault in faults:
        print(fault)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
