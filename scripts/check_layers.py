#!/usr/bin/env python3
"""Checks that the source folders include each other only downwards.

The folders of src/ are layers, from the top:

    app > agent > setup > net > {ui, folders} > util

A file may include a header of its own folder, of a folder below it, or (ui
and folders, which stand side by side) of its sibling. It never includes a
folder above it, and no two folders include each other, directly or round a
longer loop. Every file lies in a folder of the table and every include names
one.

Usage: check_layers.py [SRC_DIR]   (default: the src/ beside this script's folder)

Exit status 0 with the folder graph printed; 1 with one line per fault
("FILE:LINE: what, FOLDER -> FOLDER"); 2 when SRC_DIR is not a folder.
"""

import os
import re
import sys

# Rank of each folder: a folder may include folders of a lower rank, its own,
# and the other folders of its own rank.
RANK = {
    "app": 5,
    "agent": 4,
    "setup": 3,
    "net": 2,
    "ui": 1,
    "folders": 1,
    "util": 0,
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of_include(name, own_folder):
    """The folder an include names: its first part, or the including file's
    own folder for a bare file name."""
    parts = name.replace("\\", "/").split("/")
    return parts[0] if len(parts) > 1 else own_folder


def read_includes(src):
    """Yields (relative file, line number, folder of the file, included name)."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            folder = rel.split("/")[0] if "/" in rel else ""
            with open(path, encoding="utf-8", errors="replace") as fh:
                lines = fh.readlines()
            yield rel, 0, folder, None
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if m:
                    yield rel, number, folder, m.group(1)


def find_loops(edges):
    """Every loop of the folder graph once, as a list of folders [a, b, ..., a]."""
    loops, seen = [], set()

    def walk(start, node, path):
        for nxt in sorted(edges.get(node, ())):
            if nxt == start:
                loop = path + [start]
                key = frozenset(zip(loop, loop[1:]))
                if key not in seen:
                    seen.add(key)
                    loops.append(loop)
            elif nxt not in path and nxt > start:
                walk(start, nxt, path + [nxt])

    for start in sorted(edges):
        walk(start, start, [start])
    return loops


def check(src):
    """Returns (faults, edges): faults as text lines, edges folder -> {folder: (file, line)}."""
    faults, edges = [], {}
    src_name = os.path.basename(os.path.normpath(src))
    for rel, number, folder, name in read_includes(src):
        where = "%s/%s:%d" % (src_name, rel, number)
        if name is None:
            if folder not in RANK:
                faults.append("%s/%s: file in a folder not in the table: %s" % (src_name, rel, folder or "(src itself)"))
            continue
        if folder not in RANK:
            continue  # named once above
        target = folder_of_include(name, folder)
        if target not in RANK:
            faults.append("%s: include of a folder not in the table, %s -> %s (%s)" % (where, folder, target, name))
            continue
        if target == folder:
            continue
        edges.setdefault(folder, {}).setdefault(target, (where, name))
        if RANK[target] > RANK[folder]:
            faults.append("%s: upward include, %s -> %s (%s)" % (where, folder, target, name))
    for loop in find_loops({a: set(b) for a, b in edges.items()}):
        steps = ", ".join("%s -> %s at %s" % (a, b, edges[a][b][0]) for a, b in zip(loop, loop[1:]))
        faults.append("folders include each other: %s (%s)" % (" -> ".join(loop), steps))
    return faults, edges


def print_graph(edges):
    print("Folder graph (top to bottom; each folder and the folders it includes):")
    for folder in sorted(RANK, key=lambda f: (-RANK[f], f)):
        below = sorted(edges.get(folder, {}), key=lambda f: (-RANK[f], f))
        print("  %-8s -> %s" % (folder, ", ".join(below) if below else "(nothing)"))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(here), "src")
    if not os.path.isdir(src):
        print("check_layers: %s is not a folder" % src, file=sys.stderr)
        return 2
    faults, edges = check(src)
    if faults:
        for f in faults:
            print(f, file=sys.stderr)
        print("check_layers: %d fault(s) in %s" % (len(faults), src), file=sys.stderr)
        return 1
    print_graph(edges)
    print("check_layers: no upward include, no loop")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
