#!/usr/bin/env python3
"""Instructions per operation of both sides of a bench, counted by callgrind.

bench_instructions.py BENCH_PROGRAM FILTER [more arguments for the program]

Runs the program under callgrind with the benchmark filter; every timed side of bench/alternate.h
is its own dump ("ours <ops>" or "peer <ops>"). Prints, per side, the instructions per operation
(min..max over the rounds, and all rounds together) and the ratio peer / ours.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, bench_filter = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="qxcg") as folder:
        out = os.path.join(folder, "cg.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=yes", "--dump-instr=no",
                        "--callgrind-out-file=" + out, program, "--benchmark_filter=" + bench_filter]
                       + sys.argv[3:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sides = {"ours": [], "peer": []}
        for path in glob.glob(out + "*"):
            text = open(path, encoding="utf-8", errors="replace").read()
            trigger = re.search(r"^desc: Trigger: Client Request: (ours|peer) (\d+)$", text, re.M)
            total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
            if trigger and total:
                sides[trigger.group(1)].append(int(total.group(1)) / max(1, int(trigger.group(2))))
    if not sides["ours"] or not sides["peer"]:
        sys.exit("no dumps of both sides: is the benchmark built on bench/alternate.h?")
    for name, values in sides.items():
        print(f"{name}: {min(values):,.0f}..{max(values):,.0f} instructions per operation "
              f"({len(values)} rounds, median {sorted(values)[len(values) // 2]:,.0f})")
    ours = sorted(sides["ours"])[len(sides["ours"]) // 2]
    peer = sorted(sides["peer"])[len(sides["peer"]) // 2]
    print(f"ratio peer / ours (medians): {peer / ours:.3f}")


if __name__ == "__main__":
    main()
