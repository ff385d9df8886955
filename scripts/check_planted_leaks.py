#!/usr/bin/env python3
"""Runs a program with leaks planted in UI handlers under the leak checker with the project's
suppressions and checks that each planted leak is reported.

    check_planted_leaks.py SUPPRESSIONS PROGRAM BYTES...

Passes when the program fails with a leak report that holds a direct leak of each size in BYTES."""
import os
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    suppressions, program, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0"
    env["LSAN_OPTIONS"] = f"suppressions={suppressions}:print_suppressions=0"
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    run = subprocess.run([program], env=env, capture_output=True, text=True, errors="replace", timeout=300)
    report = run.stderr
    missing = [size for size in sizes if f"Direct leak of {size} byte(s)" not in report]
    if run.returncode == 0 or missing:
        print(report, file=sys.stderr)
        print(f"planted leaks not reported: {', '.join(missing) or 'none, but the program passed'}",
              file=sys.stderr)
        return 1
    print(f"planted leaks reported: {', '.join(sizes)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
