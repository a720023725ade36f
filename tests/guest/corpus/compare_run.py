#!/usr/bin/env python3
"""Runs a corpus program natively and translated (headless, in the runtime)
and checks that both print the same and end with the same code.  The
runtime's own lines (what it loaded, the exit) are taken out of the
translated run's output first."""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

RUNTIME_LINES = [re.compile(r"^\d+ modules loaded, \d+ functions, \d+ imports for the runtime$")]
EXIT_LINE = re.compile(r"^the game exited with code (\d+)$")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--translated", required=True)
    args = parser.parse_args()

    native = subprocess.run([args.native], capture_output=True, timeout=240)
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, RECOMP_HEADLESS="1")
        translated = subprocess.run([args.translated], capture_output=True, timeout=240, cwd=work, env=env)
    lines, code = [], None
    for line in translated.stdout.decode("latin-1").splitlines(keepends=True):
        bare = line.rstrip("\n")
        if any(p.match(bare) for p in RUNTIME_LINES):
            continue
        exit_line = EXIT_LINE.match(bare)
        if exit_line:
            code = int(exit_line.group(1))
            continue
        lines.append(line)
    expected = native.stdout.decode("latin-1").splitlines(keepends=True)
    failed = False
    if lines != expected:
        sys.stdout.writelines(difflib.unified_diff(expected, lines, "native", "translated"))
        failed = True
    if not expected:
        print("the native program printed nothing")
        failed = True
    if code != native.returncode or translated.returncode != native.returncode:
        print(f"native exit code {native.returncode}; translated printed {code} and exited with "
              f"{translated.returncode}")
        failed = True
    if failed:
        sys.stdout.write(translated.stderr.decode("latin-1"))
        sys.exit(1)
    print(f"{len(expected)} lines alike")


main()
