#!/usr/bin/env python3
"""Runs the translated DOS test program headless with a script and checks the
run: the lines it prints (expected.txt, in order), the timer's rate, the
picture it drew (the script's PNG shot, decoded here), the file it wrote into
a folder of another letter case, and its exit code."""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from transcript import check_lines, fail  # noqa: E402

EXIT_CODE = 42
# Keys A and up (an extended key: E0 before each code), a click at
# (100, 120); the shot once the picture is drawn, then the flag the program
# waits for before it reports and exits.
SCRIPT = "wait:1 key:65 key:38 click:100,120 wait:1.5 shot:picture poke:7000,1"


def read_png(path):
    """Width, height and RGB rows of an 8-bit RGB PNG without interlace."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} isn't a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            fail(f"{path}: bad CRC in {kind}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        fail(f"{path}: not 8-bit RGB without interlace")
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            upper_left = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else upper_left
                line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def expected_picture():
    """The program's picture as the frame shows it: its 16 DAC entries (six
    bits each) as RGB565, widened to eight bits."""
    colours = []
    for i in range(16):
        r6, g6, b6 = (i * 4) & 63, (i * 17) & 63, 63 - i * 4
        r5, b5 = r6 >> 1, b6 >> 1
        colours.append(bytes((r5 * 255 // 31, g6 * 255 // 63, b5 * 255 // 31)))
    rows = []
    for y in range(480):
        rows.append(b"".join(colours[(x // 80 + (y // 60) * 8) & 15] for x in range(640)))
    return rows


def prepare_run(work, program):
    """A fresh game folder with the program and its data files, an output
    folder, and the environment of a run without the caller's RECOMP_
    settings: (game folder, output folder, environment)."""
    shutil.rmtree(work, ignore_errors=True)
    game, out = os.path.join(work, "game"), os.path.join(work, "out")
    os.makedirs(os.path.join(game, "Data"))
    os.makedirs(out)
    shutil.copy(program, os.path.join(game, "DOSTEST.EXE"))
    open(os.path.join(game, "Data", "Level1.Dat"), "wb").write(b"level one\r\n")
    open(os.path.join(game, "Data", "level2.dat"), "wb").write(b"level two\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("RECOMP_")}
    env.update(RECOMP_OUT=out, RECOMP_DOS_ARGUMENTS="-test one")
    return game, out, env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    game, out, env = prepare_run(args.work, args.program)
    env.update(RECOMP_HEADLESS="1", RECOMP_SCRIPT=SCRIPT)
    run = subprocess.run([args.runner, game], env=env, capture_output=True, timeout=100)
    output = run.stdout.decode("utf-8", "replace")
    print(output)
    print(run.stderr.decode("utf-8", "replace"), file=sys.stderr)

    if run.returncode != EXIT_CODE:
        fail(f"exit code {run.returncode}, not {EXIT_CODE}")
    expected = open(args.expected, encoding="utf-8").read().splitlines()
    check_lines(output, [line for line in expected if line and not line.startswith("#")])
    # The script's shot and poke come on its own time line, wherever the
    # program is then: the shot after the picture is drawn, the poke after
    # the shot and before the program, which waits for it, reports its input.
    lines = output.splitlines()
    shot = [i for i, line in enumerate(lines) if re.fullmatch(r"frame \d+ saved as picture\.png, 16 colours", line)]
    poke = [i for i, line in enumerate(lines) if line == "poke 7000 = 0x1"]
    report = [i for i, line in enumerate(lines) if line.startswith("keyboard:")]
    if len(shot) != 1 or len(poke) != 1 or len(report) != 1 or \
            not lines.index("picture: drawn") < shot[0] < poke[0] < report[0]:
        fail("the shot and the poke aren't once each, in that order, between \"picture: drawn\" and the input report")

    interrupts = int(re.search(r"^timer: (\d+) interrupts in 18 BIOS ticks$", output, re.M).group(1))
    # 18 BIOS ticks are 0.989 s: 99 interrupts at 100 a second.
    if not 90 <= interrupts <= 108:
        fail(f"{interrupts} timer interrupts in 18 BIOS ticks, not about 99")

    width, height, rows = read_png(os.path.join(out, "picture.png"))
    if (width, height) != (640, 480):
        fail(f"the shot is {width}x{height}")
    for y, (got, wanted) in enumerate(zip(rows, expected_picture())):
        if got != wanted:
            x = next(i for i in range(640) if got[3 * i:3 * i + 3] != wanted[3 * i:3 * i + 3])
            fail(f"the shot differs at {x},{y}: {got[3 * x:3 * x + 3].hex()} instead of {wanted[3 * x:3 * x + 3].hex()}")

    saved = os.path.join(game, "Data", "SAVED.TXT")
    if not os.path.isfile(saved) or open(saved, "rb").read() != b"saved by the game\r\n":
        fail("DATA\\SAVED.TXT wasn't written into the folder Data")
    if os.path.exists(os.path.join(game, "DATA")):
        fail("a second folder DATA was made beside Data")
    print("the run is as expected")


if __name__ == "__main__":
    main()
