#!/usr/bin/env python3
"""Fails when a subsystem includes a higher one, or a Qt header appears outside platform/ui.

Usage: check_layers.py [repository root]. The order is the architecture's: a folder may include
its own headers and those of the folders before it, never those after it or beside it. The tests
of a folder are held to its own place in the order.

Inside the folders of FLOORS the same holds for their subfolders: a subfolder may include its own
headers and those of the subfolders below it in the folder's order ("." stands for the files at the
folder's own root). Every subfolder of such a folder must have its place; the folder's tests/ may
include all of it.
"""
import os
import posixpath
import re
import sys

ORDER = ["platform", "foundation", "storage", "model", "engine", "script", "metaedit", "controls",
         "runtime", "forms", "views", "reports", "modeldesigner", "formdesigner", "admin", "fiscal"]
RANK = {name: i for i, name in enumerate(ORDER)}
# The job-manager program stands beside the runtime: it builds on the controls and nothing above,
# and neither includes the other.
RANK["jobman"] = RANK["runtime"]
ORDER.append("jobman")
# The program's entry lists the units of every subsystem in their start-up order: it stands above
# them all.
RANK["program"] = len(ORDER)
ORDER.append("program")
QT_ALLOWED = "platform/ui/"

# The floors inside a folder, lowest first (each folder's README names them).
FLOORS = {
    "platform": [".", "ui"],
    "foundation": ["cells", "containers", "identifiers", "graphics", "system", "text", "files", "registry",
                   "components", "startup"],
    "storage": [".", "blob", "personal", "standard", "enterprise", "global"],
    "model": ["atoms", "forms", "meta", "declared", "editing", "transactions", "values", "session", "om"],
    "engine": ["functionals", "store", "outgoing", "incoming", "data", "reverse", "impulses", "."],
    "controls": ["images", "core", "widgets", "grid", "dialogs", "calendar", "docking", "imagelib", "."],
    "metaedit": ["alteration", "constructor", "persist"],
    "script": ["masks", "core", "parser", "system", "modules", "exec", "functional"],
    "runtime": [".", "transport", "records", "core", "dataread", "datasource", "scenario", "starter", "client",
                "plugins", "updater"],
    "forms": ["core", "selector", "fields", "design"],
    "views": ["tree", "map", "gantt", "media", "fields"],
    "reports": ["controls", "map", "graphic", "text", "design"],
    "modeldesigner": ["dialogs", "constructor", "schemes", "."],
    "formdesigner": ["script", "placing", "properties", "scenario"],
    "admin": ["exchange", "tools", "."],
}
TESTS = "tests"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r'^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$|Qt[A-Z][A-Za-z]*$)')
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c")


def resolve(root, folder, bracket, target):
    """The included file's path from the repository root, as the compiler finds it: a quoted name
    beside the including file when it is there, else from the root (the include path). Steps up
    ("..") are followed, so "../../model/x.h" names the folder it really reaches; None when the
    include leaves the repository.
    """
    if bracket == '"':
        beside = os.path.normpath(os.path.join(folder, target))
        if os.path.isfile(beside):
            rel = os.path.relpath(beside, root).replace(os.sep, "/")
            return None if rel.startswith("../") else rel
    rel = posixpath.normpath(target)
    if rel == ".." or rel.startswith("../"):
        return None
    return rel


def floor_of(rel):
    """The (folder, floor) of a path from the repository root: the floor is its first subfolder
    inside the folder, or "." for a file at the folder's root."""
    parts = rel.split("/")
    return parts[0], (parts[1] if len(parts) > 2 else ".")


def label(folder, floor):
    return folder if floor == "." else f"{folder}/{floor}"


def check_floor(rel, target, problems, number):
    folder, floor = floor_of(rel)
    order = FLOORS.get(folder)
    if order is None or floor == TESTS:
        return
    target_folder, target_floor = floor_of(target)
    if target_folder != folder or target_floor == floor:
        return
    here, there = label(folder, floor), label(folder, target_floor)
    if floor not in order:
        problems.append(f"{rel}:{number}: {here} has no place in the floors of {folder}")
    elif target_floor == TESTS:
        problems.append(f"{rel}:{number}: {here} includes the tests of {folder}: {target}")
    elif target_floor not in order:
        problems.append(f"{rel}:{number}: {there} has no place in the floors of {folder}")
    elif order.index(target_floor) > order.index(floor):
        problems.append(f"{rel}:{number}: {here} includes the higher {there}: {target}")


def check(root):
    problems = []
    for layer in ORDER:
        top = os.path.join(root, layer)
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, folder, m.group(1), m.group(2))
                        if target is None:
                            problems.append(f"{rel}:{number}: include climbs out of the repository: {m.group(2)}")
                            continue
                        first = target.split("/", 1)[0]
                        if first in RANK and first != layer and RANK[first] >= RANK[layer]:
                            problems.append(f"{rel}:{number}: {layer} includes the higher {first}: {target}")
                        check_floor(rel, target, problems, number)
                        if QT_HEADER.match(target) and not rel.startswith(QT_ALLOWED):
                            problems.append(f"{rel}:{number}: Qt header outside {QT_ALLOWED}: {target}")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} problem(s)")
        return 1
    print("layer check: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
