#!/usr/bin/python3
"""Fails when a source folder includes a folder above it.

Usage: check-layering.py [SRC_DIR]   (default: the src/ next to this script)

The order comes from SRC_DIR/layers.txt, bottom first, the same file the
build reads. Quoted includes of the form "folder/file" and relative ones
("../folder/file") are looked at; a folder may include itself and any
folder listed before it. A folder with sources that layers.txt does not
list is a fault too, since the build would leave it out.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(src):
    layers = []
    for line in (src / "layers.txt").read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            layers.append(line)
    return layers


def included_folder(src, path, name):
    """The source folder an include names: "folder/file", or a path
    relative to the including file ("../folder/file")."""
    if name.startswith("."):
        resolved = (path.parent / name).resolve()
        try:
            parts = resolved.relative_to(src).parts
        except ValueError:
            return None
        return parts[0] if len(parts) > 1 else None
    head, _, rest = name.partition("/")
    return head if rest else None


def check(src):
    layers = read_layers(src)
    rank = {folder: index for index, folder in enumerate(layers)}
    faults = []
    unlisted = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        if len(parts) < 2:
            continue
        folder = parts[0]
        if folder not in rank:
            if folder not in unlisted:
                unlisted.add(folder)
                faults.append(f"{path.relative_to(src.parent)}: folder {folder} is not in layers.txt")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = included_folder(src, path, match.group(1))
            if target in rank and rank[target] > rank[folder]:
                faults.append(f"{path.relative_to(src.parent)}:{number}: "
                              f"{folder} includes {target}, which is above it")
    return faults


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1
                       else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = check(src.resolve())
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
