#!/usr/bin/env python3
"""Checks the layering of src/: a file includes project headers of its own
folder and the folders below it only (platform < text < stop < lines < node
< scan < setup < run), and only the platform layer's system folders include
system headers. The linker checks the same order on the symbols (each layer
is a library linked to the ones below only, see CMakeLists.txt)."""
import pathlib
import re
import sys

LAYERS = ["platform", "text", "stop", "lines", "node", "scan", "setup", "run"]
# An #include line: its kind ('"' for the program's own, '<' for a
# library's) and the header it names.
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        relative = path.relative_to(src)
        layer = relative.parts[0]
        system_folder = layer == "platform" and len(relative.parts) > 2
        for kind, header in INCLUDE.findall(path.read_text(errors="replace")):
            if kind == '"':
                target = header.split("/")[0]
                if target not in LAYERS:
                    faults.append(f"{relative}: includes \"{header}\", outside the layers")
                elif LAYERS.index(target) > LAYERS.index(layer):
                    faults.append(f"{relative}: includes \"{header}\" of a layer above {layer}/")
                elif target == "platform" and header.count("/") > 1 and not system_folder:
                    faults.append(f"{relative}: includes \"{header}\" of one system's layer")
            elif not system_folder and ("." in header or "/" in header):
                # <cstdint>, <cstring>, ...: the standard library; a name
                # with a dot or a folder is a system's header.
                faults.append(f"{relative}: includes <{header}>, a system header")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
