#!/usr/bin/env python3
"""Finds one class name given to two different polymorphic classes in one program.

Two classes of one qualified name break the one-definition rule without a word from the linker:
their vtables and type infos are weak symbols of one name, the linker keeps one of them, and objects
of the other class then run the wrong virtual functions. Each class's vtable and type info sit in
sections of their own (".data.rel.ro[.local].<symbol>"), so two copies that differ in size or in
what their entries point to belong to two different classes.

Usage: check_class_names.py GROUP [-- GROUP ...], where a GROUP is the static libraries and object
files that link into one program. Exits 1 and names the objects of each clash when it finds one.
"""
from concurrent.futures import ProcessPoolExecutor
import re
import subprocess
import sys
from collections import defaultdict

SECTION = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s")
# Vtables and type infos of the project's classes; classes of unnamed namespaces are local.
SYMBOL = re.compile(r"^\.(?:data\.rel\.ro(?:\.local)?)\.(_ZT[VI]N2qx\w+)$")
RELOCS = re.compile(r"^Relocation section '\.rela(\.\S+)'")
MEMBER = re.compile(r"^File: (.+)$")


def definitions(path):
    """{(member, symbol): (size, relocations)} of one archive or object file."""
    # Names are bytes to the tools (a class may be named in Cyrillic); they pass through unchanged.
    out = subprocess.run(["readelf", "-W", "-S", "-r", path], check=True, capture_output=True,
                         encoding="utf-8", errors="surrogateescape").stdout
    member = path
    sizes = {}
    relocs = defaultdict(list)
    current = None
    for line in out.splitlines():
        if current is None and line[:1] in "0123456789abcdef" and line:
            continue  # a relocation of some other section
        m = MEMBER.match(line)
        if m:
            member, current = m.group(1), None
            continue
        m = SECTION.match(line)
        if m:
            s = SYMBOL.match(m.group(1))
            if s and "_GLOBAL__N" not in s.group(1):
                sizes[(member, s.group(1))] = int(m.group(2), 16)
            continue
        m = RELOCS.match(line)
        if m:
            s = SYMBOL.match(m.group(1))
            current = (member, s.group(1)) if s else None
            continue
        if current is not None:
            fields = line.split(None, 4)
            if len(fields) == 5 and re.fullmatch(r"[0-9a-f]+", fields[0]):
                relocs[current].append((fields[0], fields[2], fields[4]))
            elif not line.strip():
                current = None
    return {key: (size, tuple(relocs.get(key, ()))) for key, size in sizes.items()}


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         encoding="utf-8", errors="surrogateescape").stdout
    return dict(zip(names, out.splitlines()))


def clashes(group, defined):
    """The reports of the clashes within one group."""
    variants = defaultdict(lambda: defaultdict(set))  # symbol -> signature -> members
    for path in group:
        for (member, symbol), signature in defined[path].items():
            variants[symbol][signature].add(member)
    found = sorted(s for s, v in variants.items() if len(v) > 1)
    names = demangle(found) if found else {}
    reports = []
    for symbol in found:
        lines = [f"two classes share the name of {names[symbol]} ({symbol}):"]
        for signature, members in sorted(variants[symbol].items()):
            lines.append(f"  {signature[0]} bytes in {', '.join(sorted(members))}")
        reports.append("\n".join(lines))
    return reports


def main(argv):
    sys.stdout.reconfigure(errors="surrogateescape")  # names the tools gave as bytes print as they came
    groups, group = [], []
    for arg in argv:
        if arg == "--":
            groups.append(group)
            group = []
        else:
            group.append(arg)
    groups.append(group)
    paths = sorted({path for g in groups for path in g})
    with ProcessPoolExecutor(max_workers=8) as pool:  # every file read once, side by side
        defined = dict(zip(paths, pool.map(definitions, paths, chunksize=4)))
    reports = []
    for g in groups:
        for report in clashes(g, defined) if g else []:
            if report not in reports:
                reports.append(report)
    if reports:
        print("\n".join(reports))
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
