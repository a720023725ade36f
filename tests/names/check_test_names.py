#!/usr/bin/env python3
"""Checks that every parameterised GoogleTest case reads by its name alone:
no test program lists a parameter as a dump of its bytes ("GetParam() =
32-byte object <...>"), every parameterised case has a name of its own (not
its index), and ctest lists each case without the parameter's comment.

  check_test_names.py [--emulator RUNNER] CTEST BUILD_DIR PROGRAM...

with RUNNER starting each program (a cross build's emulator, wine-run).
"""
import re
import subprocess
import sys

BYTES = re.compile(r"\d+-byte object <")


def listing(command):
    result = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {result.stderr}")
    return result.stdout


def main():
    args = sys.argv[1:]
    runner = []
    if args[:1] == ["--emulator"]:
        runner, args = [args[1]], args[2:]
    ctest, build, programs = args[0], args[1], args[2:]
    faults = []
    for program in programs:
        suite = ""
        for line in listing(runner + [program, "--gtest_list_tests"]).splitlines():
            if not line.startswith(" "):
                suite = line.split("#")[0].strip()
                continue
            case, _, comment = line.strip().partition("#")
            if BYTES.search(comment):
                faults.append(f"{program}: {suite}{case.strip()} prints its parameter as bytes: {comment.strip()}")
            if "GetParam()" in comment and re.fullmatch(r".*/\d+", case.strip()):
                faults.append(f"{program}: {suite}{case.strip()} is named by its index")
    for line in listing([ctest, "--test-dir", build, "-N"]).splitlines():
        if "GetParam()" in line or BYTES.search(line):
            faults.append(f"ctest lists {line.strip()}")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(f"{len(faults)} parameterised cases don't read by their names")
    print(f"{len(programs)} test programs: every parameterised case reads by its name")


if __name__ == "__main__":
    main()
