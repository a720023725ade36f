#!/usr/bin/env python3
"""Runs the translated DOS test program headless under scripts whose checks
pass and fail, and checks what the checks print and the exit codes: a passing
run goes on to the program's own exit code; a failing check says why on
standard output, through a pipe, and ends the run with code 3."""

import argparse
import os
import subprocess
import sys

from check_run import prepare_run

PROGRAM_EXIT = 42
# The program draws its picture within the first second and then waits for
# the word at 0x7000 to become 1 before it exits.
DRAWN = "wait:2.5"

RUNS = [
    # (name, script, exit code, lines that must appear)
    ("passing checks",
     f"{DRAWN} shot:drawn bright:0,0,640,480,20 varied:0,0,640,480,10 look:again "
     "changed:drawn,0 expect:7000,0 poke:7000,1",
     PROGRAM_EXIT,
     ["frame 0 saved as drawn.png, ",
      "bright 0,0,640,480,20 measured ",
      "varied 0,0,640,480,10 measured ",
      "changed 0.0% from drawn: ok",
      "expect 7000 = 0x0: ok"]),
    ("a picture that didn't change",
     f"{DRAWN} look:drawn changed:drawn,1 poke:7000,1",
     3,
     ["expect failed: only 0.0% of the screen changed from drawn, not 1%"]),
    ("a dark rectangle",
     f"{DRAWN} bright:0,0,640,480,255 poke:7000,1",
     3,
     ["expect failed: bright 0,0,640,480,255 measured "]),
    ("menus and dialogs a DOS program never has",
     f"menu pick:0,2 press:3e8 slide:3e8,-5 line:1,2 {DRAWN} poke:7000,1",
     PROGRAM_EXIT,
     ["the window has no menu",
      "nothing to pick at 0,2",
      "no dialog is open for press:3e8",
      "no dialog is open for slide:3e8,-5",
      "no dialog is open for line:1,2"]),
    ("a word in guest memory",
     f"{DRAWN} expect:7000,5 poke:7000,1",
     3,
     ["expect failed: 7000 holds 0x0, not 0x5"]),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    failures = 0
    for name, script, code, lines in RUNS:
        work = os.path.join(args.work, name.replace(" ", "_").replace("'", ""))
        game, _, env = prepare_run(work, args.program)
        env.update(RECOMP_HEADLESS="1", RECOMP_SCRIPT=script)
        # Standard output is a pipe here, as in CI: the lines must survive it.
        run = subprocess.run([args.runner, game], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=100)
        output = run.stdout.decode("utf-8", "replace")
        problems = []
        if run.returncode != code:
            problems.append(f"exit code {run.returncode}, not {code}")
        for line in lines:
            if not any(l.startswith(line) for l in output.splitlines()):
                problems.append(f"no line starting {line!r}")
        if code == 3 and "the game exited with code" in output:
            problems.append("the program ran on after a failed check")
        if problems:
            failures += 1
            print(f"FAILED {name}: " + "; ".join(problems))
            print(output)
            print(run.stderr.decode("utf-8", "replace"), file=sys.stderr)
        else:
            print(f"ok {name}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
