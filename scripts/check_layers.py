#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the folders of src/ include each other only downwards, floor by floor.

A file may include headers of its own folder, of a folder on a lower floor, or of another folder
on its own floor as long as the folders do not include each other in a loop. Exit status 1 lists
every include that goes up a floor and every loop between folders.

  check_layers.py SRC            check the tree
  check_layers.py --print SRC    also print the floors and which folders each one uses
  check_layers.py --self-test    show that an include going up and a loop are caught
"""
import os
import re
import sys
import tempfile

# Lowest first. Folders on one line share a floor.
FLOORS = [
    ["app"],             # base services: log, settings, paths, clock, progress display
    ["job"],             # CJob: stop token, counters, clock, progress sink, the prompt port
    ["disk"],            # sector I/O, image files, partitions, locking
    ["devices"],         # disk discovery, the mount table
    ["xtvfs"],           # the volume: CXtvDrive's file system, chains, block copier
    ["planner"],         # planner formats, layouts, the recording list
    ["copy", "convert"],  # the jobs
    ["update"],          # update check
    ["session", "uimodel"],  # the session between the user and the jobs; the front ends' Qt-free models
    ["cli", "gui", "mount"],  # front ends
]
FLOOR_OF = {folder: n for n, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def scan(src):
    """(from folder, to folder, file, line number, text) for every include of another folder."""
    edges = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            folder = os.path.relpath(path, src).split(os.sep)[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and m.group(1) != folder:
                        edges.append((folder, m.group(1), os.path.relpath(path, src), number, line.strip()))
    return edges


def find_cycles(graph):
    """Every loop of the folder graph, each once, as a list of folders."""
    cycles, seen = [], set()

    def walk(start, node, path):
        for nxt in sorted(graph.get(node, ())):
            if nxt == start:
                key = frozenset(path)
                if key not in seen:
                    seen.add(key)
                    cycles.append(path + [start])
            elif nxt not in path and nxt > start:
                walk(start, nxt, path + [nxt])

    for start in sorted(graph):
        walk(start, start, [start])
    return cycles


def check(src, show):
    edges = scan(src)
    problems = []
    graph = {}
    for a, b, path, number, text in edges:
        graph.setdefault(a, set()).add(b)
        if a not in FLOOR_OF:
            problems.append(f"{path}:{number}: folder {a}/ has no floor")
        elif b not in FLOOR_OF:
            problems.append(f"{path}:{number}: {text}: folder {b}/ has no floor")
        elif FLOOR_OF[b] > FLOOR_OF[a]:
            problems.append(f"{path}:{number}: {text}: {a}/ (floor {FLOOR_OF[a]}) includes {b}/ above it "
                            f"(floor {FLOOR_OF[b]})")
    for cycle in find_cycles(graph):
        where = [f"{p}:{n}" for a, b, p, n, _ in edges if a in cycle and b in cycle and
                 cycle[(cycle.index(a) + 1)] == b][:6]
        problems.append("folders include each other: " + " -> ".join(cycle) + " (" + ", ".join(where) + ")")
    if show:
        for n, floor in reversed(list(enumerate(FLOORS))):
            uses = sorted({b for a in floor for b in graph.get(a, ())})
            print(f"floor {n}: {' '.join(f + '/' for f in floor):<20} uses: {' '.join(uses) or '-'}")
    for p in problems:
        print(p)
    print(f"layers: {len(edges)} includes across folders, {len(problems)} problem(s)")
    return 1 if problems else 0


def self_test():
    """The check must fail on an include going up a floor and on a loop within a floor."""
    cases = {
        "clean": ({"app/A.h": "", "disk/D.cpp": '#include "app/A.h"\n'}, 0),
        "up a floor": ({"app/A.h": '#include "disk/D.h"\n', "disk/D.h": ""}, 1),
        "loop on a floor": ({"copy/C.h": '#include "convert/V.h"\n', "convert/V.h": '#include "copy/C.h"\n'}, 1),
    }
    failed = 0
    for name, (files, expected) in cases.items():
        with tempfile.TemporaryDirectory() as src:
            for rel, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(src, rel), "w") as f:
                    f.write(text)
            got = check(src, False)
        print(f"self-test {name}: exit {got}, expected {expected}")
        failed += got != expected
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    show = "--print" in argv
    args = [a for a in argv[1:] if a != "--print"]
    if len(args) != 1:
        print(__doc__)
        return 2
    return check(args[0], show)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
