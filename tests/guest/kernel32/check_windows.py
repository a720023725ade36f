#!/usr/bin/env python3
"""Runs K32WIN.EXE under Wine in one copy of the fixture tree and translated
in another: what it prints between its first and last line must be the same
bytes, both must exit with 7, the trees must be alike afterwards, and every
import must have had a handler."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import k32run  # noqa: E402
import wine  # noqa: E402

EXIT_CODE = 7


def lines_between(stdout):
    text = k32run.transcript(stdout, "begin K32WIN")
    end = text.find(b"end K32WIN\n")
    return text[:end + len(b"end K32WIN\n")] if end >= 0 else text


def main():
    args = k32run.arguments()
    windows, ours = os.path.join(args.work, "wine"), os.path.join(args.work, "ours")
    for folder in (windows, ours):
        k32run.game_folder(args, folder, args.win, "K32WIN.EXE")

    try:
        under_wine = wine.run_program("K32WIN.EXE", cwd=windows)
    except wine.WineMissing as e:
        k32run.fail(str(e))
    translated, missing = k32run.run_translated(args, ours, args.work)

    expected, got = lines_between(under_wine.stdout), lines_between(translated.stdout)
    if not expected.startswith(b"begin K32WIN\n") or not expected.endswith(b"end K32WIN\n"):
        k32run.fail(f"under Wine the program didn't run through:\n{under_wine.stdout.decode(errors='replace')}"
                    f"{under_wine.stderr.decode(errors='replace')}")
    if got != expected:
        import difflib
        diff = difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                    got.decode(errors="replace").splitlines(), "wine", "translated", lineterm="")
        k32run.fail("the transcripts differ:\n" + "\n".join(diff) + "\n" + translated.stderr.decode(errors="replace"))
    for name, run in (("under Wine", under_wine), ("translated", translated)):
        if run.returncode != EXIT_CODE:
            k32run.fail(f"{name} the exit code was {run.returncode}, not {EXIT_CODE}")
    if missing != "":
        k32run.fail(f"imports without a handler: {missing}")
    if k32run.tree(windows) != k32run.tree(ours):
        a, b = k32run.tree(windows), k32run.tree(ours)
        differing = sorted(name for name in a.keys() | b.keys() if a.get(name, 0) != b.get(name, 0))
        k32run.fail(f"the trees differ afterwards: {differing}")
    lines = expected.count(b"\n")
    print(f"{lines} lines alike under Wine and translated, exit code {EXIT_CODE}, trees alike")


main()
