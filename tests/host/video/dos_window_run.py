#!/usr/bin/env python3
"""Runs the translated DOS test program in a real game window (run this on
an X server of its own, tests/with-xvfb): xdotool types into the window,
and the keys must reach the program's INT 9 handler, which prints them; the
script's window step saves what the OpenGL window shows, which must be the
program's picture scaled into the 1280x960 window."""

import argparse
import os
import subprocess
import sys

# The DOS test program's own check sets up the run and reads the PNG files.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "guest", "dos"))
from check_run import prepare_run, read_png  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import fail, run_output, settled_window  # noqa: E402

EXIT_CODE = 42
# Time for the keys to arrive, then the window's picture, then the flag the
# program waits for before it reports and exits.
SCRIPT = "wait:6 window:seen poke:7000,1"


def block_colour(bx, by):
    """The program's colour of the 80x60 block (bx, by): its DAC entry as
    RGB565, widened to eight bits."""
    i = (bx + by * 8) & 15
    r6, g6, b6 = (i * 4) & 63, (i * 17) & 63, 63 - i * 4
    return (r6 >> 1) * 255 / 31, g6 * 255 / 63, (b6 >> 1) * 255 / 31


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    game, out, env = prepare_run(args.work, args.program)
    env.update(RECOMP_SCRIPT=SCRIPT, RECOMP_GLIDE="gpu", SDL_AUDIODRIVER="dummy")
    runner = subprocess.Popen([args.runner, game], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The window is there as soon as the DOS world is; the program installs
    # its keyboard handler within its first second.
    window = settled_window("^DOS test$")
    if window is None:
        runner.kill()
        fail("no game window appeared")
    typed = subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--delay", "50", "a", "Up"],
                           timeout=20)
    if typed.returncode != 0:
        runner.kill()
        fail("xdotool couldn't type into the window")
    stdout, stderr = run_output(runner)
    output = stdout.decode("utf-8", "replace")
    print(output)
    print(stderr.decode("utf-8", "replace"), file=sys.stderr)

    if runner.returncode != EXIT_CODE:
        fail(f"exit code {runner.returncode}, not {EXIT_CODE}")
    if "keyboard: 1e 9e e0 48 e0 c8" not in output.splitlines():
        fail("the keys typed into the window didn't reach the program's keyboard handler as 1e 9e e0 48 e0 c8")
    if "window saved as seen.png" not in output.splitlines():
        fail("the window step saved nothing")

    width, height, rows = read_png(os.path.join(out, "seen.png"))
    if (width, height) != (1280, 960):
        fail(f"the window's picture is {width}x{height}, not 1280x960")
    # Each 80x60 block of the picture is 160x120 in the window; its middle is
    # untouched by filtering, so only the widening to 8 bits may differ.
    for by in range(8):
        for bx in range(8):
            x, y = bx * 160 + 80, by * 120 + 60
            got = rows[y][3 * x:3 * x + 3]
            wanted = block_colour(bx, by)
            if any(abs(g - w) > 2 for g, w in zip(got, wanted)):
                fail(f"block {bx},{by} shows {got.hex()} in the window, not about {[round(w) for w in wanted]}")
    print("the run in a window is as expected")


if __name__ == "__main__":
    main()
