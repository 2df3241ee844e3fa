#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the folders of src/ include each other only downwards, floor by floor, and that
nothing below the session asks the user anything except through a job's prompt port.

A file may include headers of its own folder, of a folder on a lower floor, or of another folder
on its own floor as long as the folders do not include each other in a loop. Below the session's
floor (job/ itself aside, which holds the port) no code names a message box, a front end's prompt
interface or the port's front end: a question is asked as job.Prompts().Ask(...). Exit status 1
lists every include that goes up a floor, every loop between folders and every direct prompt.

  check_layers.py SRC            check the tree
  check_layers.py --prompts SRC  check only that prompts go through a job's port
  check_layers.py --print SRC    also print the floors and which folders each one uses
  check_layers.py --self-test    show that an include going up, a loop and a direct prompt are caught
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
# What a direct prompt is made of: the message box and its front end, the port's front end (reached
# past the port), and the program-wide prompt calls of old.
DIRECT_PROMPT = re.compile(r'\b(CMessageBoxDialog|IMessageBoxUi|DoModal|IPromptUi|TimedMessageBox|TimedModal\w*|'
                           r'CMessageBoxPrompts)\b|\bPrompts\(\)\s*\.\s*Ui\s*\(')
# The port's own floor, where the front end's interface is declared and called.
PORT_FOLDER = "job"


def sources(src):
    """(path, its folder of src) for every header and source file below src."""
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(root, name)
                yield path, os.path.relpath(path, src).split(os.sep)[0]


def scan(src):
    """(from folder, to folder, file, line number, text) for every include of another folder."""
    edges = []
    for path, folder in sources(src):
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


def strip_comments(text):
    """The text without // and /* */ comments and without string literals, line breaks kept."""
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r'/\*.*?\*/', lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def prompt_problems(src):
    """Every direct prompt in a folder below the session's floor."""
    limit = FLOOR_OF["session"]
    problems = []
    for path, folder in sources(src):
        if folder == PORT_FOLDER or folder not in FLOOR_OF or FLOOR_OF[folder] >= limit:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            code = strip_comments(f.read())
        for number, line in enumerate(code.split("\n"), 1):
            if DIRECT_PROMPT.search(line):
                problems.append(f"{os.path.relpath(path, src)}:{number}: {line.strip()}: {folder}/ is below the "
                                f"session and asks only through a job's port (job.Prompts().Ask)")
    return problems


def check_prompts(src):
    problems = prompt_problems(src)
    for p in problems:
        print(p)
    print(f"prompts: {len(problems)} direct prompt(s) below the session")
    return 1 if problems else 0


def check(src, show):
    edges = scan(src)
    problems = prompt_problems(src)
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
        "a question through the port": ({"xtvfs/X.cpp": 'void F(CJob& j) { j.Prompts().Ask(PromptId::VolumeInUse, t); }\n'
                                                         '// not a CMessageBoxDialog\n'}, 0),
        "a direct prompt below the session": ({"xtvfs/X.cpp": 'int F(IMessageBoxUi* ui) {\n'
                                                              '  CMessageBoxDialog box("t", "", 0);\n'
                                                              '  return box.DoModal(ui);\n}\n'}, 1),
        "the port's front end reached past it": ({"copy/C.cpp": 'int F(CJob& j) { return j.Prompts().Ui()->Ask(r); }\n'},
                                                 1),
        "a box in the session": ({"session/S.cpp": 'void F() { CMessageBoxDialog("t", "", 0).DoModal(nullptr); }\n'}, 0),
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
    if len(argv) == 3 and argv[1] == "--prompts":
        return check_prompts(argv[2])
    show = "--print" in argv
    args = [a for a in argv[1:] if a != "--print"]
    if len(args) != 1:
        print(__doc__)
        return 2
    return check(args[0], show)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
