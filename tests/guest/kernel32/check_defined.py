#!/usr/bin/env python3
"""Runs each section of K32DEF.EXE translated, in a game folder of its own
that has a file beside it (which D: reaches), and checks what it prints
against the transcript written for it (expected/SECTION.txt), its exit code,
that the only import without a handler is CreateThread, and that nothing
beside the game folder changed.  The section "time" is checked against this
script's own clock, in a time zone far from UTC."""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import k32run  # noqa: E402

EXIT_CODES = {"exit3": 3, "exitneg": 255, "exit256": 1, "terminate": 5, "thread": 1}
BESIDE = b"beside the game folder"


def prepare(args, section):
    run = os.path.join(args.work, section)
    game = os.path.join(run, "game")
    k32run.game_folder(args, game, getattr(args, "def"), "K32DEF.EXE")
    with open(os.path.join(run, "BESIDE.TXT"), "wb") as f:
        f.write(BESIDE)
    with open(os.path.join(game, "caf\u00e9.txt"), "wb") as f:
        f.write(b"coffee")
    for name in ("a" * 200, "a" * 200 + "b"):
        open(os.path.join(game, name), "wb").close()
    return run, game


def beside(run):
    return {name: data for name, data in k32run.tree(run).items() if name != "game" and not name.startswith("game/")}


def check_time(stdout):
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    fields = {}
    for line in stdout.decode().splitlines():
        words = line.split()
        if words and words[0] in ("system", "local"):
            year, month, day, weekday, hour, minute, second, millisecond = map(int, words[1:])
            fields[words[0]] = (datetime.datetime(year, month, day, hour, minute, second, millisecond * 1000), weekday)
    if set(fields) != {"system", "local"}:
        k32run.fail(f"no times in {stdout!r}")
    system, weekday = fields["system"]
    if abs((system - now).total_seconds()) > 5:
        k32run.fail(f"the system time {system} is not within 5 s of {now} UTC")
    if weekday != (system.weekday() + 1) % 7:
        k32run.fail(f"day of the week {weekday} for {system}")
    if abs((fields["local"][0] - system).total_seconds()) > 1:
        k32run.fail(f"the local time {fields['local'][0]} is not the system time {system}")


def main():
    args = k32run.arguments()
    sections = sorted(name[:-4] for name in os.listdir(args.expected) if name.endswith(".txt")) + ["time"]
    for section in sections:
        run, game = prepare(args, section)
        before = beside(run)
        environment = {"RECOMP_COMMAND": f"K32DEF.EXE {section}"}
        if section == "time":
            environment["TZ"] = "Etc/GMT-14"
        result, missing = k32run.run_translated(args, game, run + ".runner", environment)
        got = k32run.transcript(result.stdout, "begin ")
        report = f"section {section}:\n{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}"
        if section == "time":
            check_time(got)
        else:
            with open(os.path.join(args.expected, section + ".txt"), "rb") as f:
                expected = f.read()
            if got != expected:
                import difflib
                diff = difflib.unified_diff(expected.decode(errors="replace").splitlines(),
                                            got.decode(errors="replace").splitlines(), "expected", "printed",
                                            lineterm="")
                k32run.fail(f"section {section} printed otherwise:\n" + "\n".join(diff) + "\n" + report)
        if result.returncode != EXIT_CODES.get(section, 0):
            k32run.fail(f"section {section} exited with {result.returncode}, not {EXIT_CODES.get(section, 0)}\n{report}")
        if section == "thread" and b"the runtime doesn't have kernel32.dll!CreateThread yet" not in result.stderr:
            k32run.fail(f"section thread didn't stop at CreateThread\n{report}")
        if missing != "kernel32.dll!CreateThread":
            k32run.fail(f"imports without a handler: {missing!r}")
        if beside(run) != before:
            k32run.fail(f"section {section} changed what lies beside the game folder")
        print(f"section {section}: as expected")


main()
