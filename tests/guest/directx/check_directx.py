#!/usr/bin/env python3
"""Runs the DirectX test programs translated and checks what they print and
the pictures they leave.  The pictures are computed here from the programs'
own drawing rules and the runtime's (640x480, one back buffer, no
stretching).  Each case is one ctest test:

  ddraw          DXDRAW.EXE headless: its transcript, and each step's shot
                 exactly as computed
  ddraw-xvfb     DXDRAW.EXE in a window: the blit step's window picture
                 within a tolerance of the computed one, scaled
  drawdib        DXDIB.EXE headless: transcript and exact shots; painting
                 over a DIB changes nothing
  drawdib-xvfb   DXDIB.EXE in a window: the 24-bit DIB's window picture
  dinput         DXINPUT.EXE driven by the key, click and move steps
  dinput-xvfb    DXINPUT.EXE in a window, driven by xdotool
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dos"))
from check_run import read_png  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import environment, fail, game_folder, run_output  # noqa: E402

WIDTH, HEIGHT = 640, 480
# Each step waits for a key; the script takes the step's picture, then
# presses Space.
STEP_WAIT = "wait:0.4"


# --- the pictures ---------------------------------------------------------

def rgb565_to_rgb(v):
    return ((v >> 11 & 31) * 255 // 31, (v >> 5 & 63) * 255 // 63, (v & 31) * 255 // 31)


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def picture_from(pixel):
    return [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]


def picture_a(x, y):
    bx, by = x // 40, y // 40
    return (bx * 2) << 11 | (by * 5) << 5 | (31 - bx * 2)


def picture_b(x, y):
    bx, by = x // 32, y // 32
    return ((by * 2) & 31) << 11 | ((bx * 3) & 63) << 5 | ((bx + by) & 1) * 31


KEY = 0xF81F


def sprite(x, y):
    return 0x07FF if abs(x - 32) + abs(y - 32) < 24 else KEY


def blits16():
    """Picture B, the yellow fill, the sprite keyed at (400, 300), unkeyed
    at (500, 300), and its top-left quarter keyed at (40, 400)."""
    words = [[picture_b(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    for y in range(100, 200):
        for x in range(100, 300):
            words[y][x] = 0xFFE0
    for sy in range(64):
        for sx in range(64):
            s = sprite(sx, sy)
            if s != KEY:
                words[300 + sy][400 + sx] = s
            words[300 + sy][500 + sx] = s
            if sx < 32 and sy < 32 and s != KEY:
                words[400 + sy][40 + sx] = s
    return [[rgb565_to_rgb(v) for v in row] for row in words]


def palette8(changed):
    colours = [(i, 255 - i, (i * 4) & 255) for i in range(256)]
    if changed:
        colours[250:256] = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (255, 255, 0), (0, 255, 255)]

    def pixel(x, y):
        index = 250 if x < 64 and y < 64 else (x // 20 + (y // 20) * 32) & 255
        return colours[index]
    return picture_from(pixel)


def ddraw_pictures():
    return {
        "primary16": picture_from(lambda x, y: rgb565_to_rgb(picture_a(x, y))),
        "flip16": picture_from(lambda x, y: rgb565_to_rgb(picture_b(x, y))),
        "blits16": blits16(),
        "palette8": palette8(False),
        "entries8": palette8(True),
    }


def dib8(x, y):
    index = (x // 10 + (599 - y) // 10 * 3) & 255
    return rgb565_to_rgb(rgb565((index * 3) & 255, 255 - index, index ^ 0x55))


def dib24(x, y):
    return rgb565_to_rgb(rgb565(((x // 16 + y // 16) * 4) & 255, (y // 16 * 8) & 255, (x // 16 * 6) & 255))


def drawdib_pictures():
    shown = picture_from(dib24)
    return {"dib8": picture_from(dib8), "dib24": shown, "painted": shown, "after16": shown}


def rows_of(picture):
    return [bytes(v for pixel in row for v in pixel) for row in picture]


def compare_exactly(out, name, picture):
    width, height, rows = read_png(os.path.join(out, f"{name}.png"))
    if (width, height) != (WIDTH, HEIGHT):
        fail(f"{name}.png is {width}x{height}")
    for y, (got, wanted) in enumerate(zip(rows, rows_of(picture))):
        if bytes(got) != wanted:
            x = next(i for i in range(WIDTH) if got[3 * i:3 * i + 3] != wanted[3 * i:3 * i + 3])
            fail(f"{name}.png differs first at ({x}, {y}): {bytes(got[3 * x:3 * x + 3]).hex()}, "
                 f"not {wanted[3 * x:3 * x + 3].hex()}")


# The window shows the picture letterboxed and scaled by the graphics card:
# each channel within this much of the computed colour, away from edges.
WINDOW_TOLERANCE = 8


def compare_window(out, name, picture):
    width, height, rows = read_png(os.path.join(out, f"{name}.png"))
    scale = min(width / WIDTH, height / HEIGHT)
    left, top = (width - WIDTH * scale) / 2, (height - HEIGHT * scale) / 2
    checked = 0
    for y in range(2, HEIGHT - 2, 7):
        for x in range(2, WIDTH - 2, 7):
            colour = picture[y][x]
            # Only where the 5x5 neighbourhood is one colour: scaling blends
            # across edges.
            if any(picture[y + dy][x + dx] != colour for dy in range(-2, 3) for dx in range(-2, 3)):
                continue
            wx, wy = int(left + (x + 0.5) * scale), int(top + (y + 0.5) * scale)
            got = rows[wy][3 * wx:3 * wx + 3]
            if any(abs(g - w) > WINDOW_TOLERANCE for g, w in zip(got, colour)):
                fail(f"the window shows {bytes(got).hex()} at logical ({x}, {y}), not about {bytes(colour).hex()}")
            checked += 1
    # The corners of the bars are black when the window isn't 4:3.
    if left >= 1 and any(rows[height // 2][0:3]):
        fail("the letterbox bar isn't black")
    print(f"{checked} points of the window within {WINDOW_TOLERANCE} of the picture, scale {scale}")


# --- running ---------------------------------------------------------------

def run(args, name, script, command="", headless=True):
    game = game_folder(args.work, args.program, name)
    settings = {"RECOMP_OUT": args.work, "RECOMP_SCRIPT": script, "RECOMP_COMMAND": command or name}
    if headless:
        settings["RECOMP_HEADLESS"] = "1"
    else:
        # Mesa's processor OpenGL counts as software: asked for, the window
        # draws with it anyway, so the window step can read it back.
        settings.update(RECOMP_SCALE="2", RECOMP_GLIDE="gpu", LIBGL_ALWAYS_SOFTWARE="1", LP_NUM_THREADS="2")
    result = subprocess.run([args.runner, game], cwd=args.work, env=environment(**settings), capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=120)
    output = result.stdout.decode("utf-8", "replace")
    print(output)
    print(result.stderr.decode("utf-8", "replace"), file=sys.stderr)
    if result.returncode != 0:
        fail(f"{name} ended with exit code {result.returncode}")
    return output


def transcript(output, name):
    """The lines from the program's "begin" line on, without the runtime's
    line on a window's OpenGL."""
    start = output.find(f"begin {name}")
    if start < 0:
        return ""
    return "".join(line for line in output[start:].splitlines(keepends=True) if not line.startswith("OpenGL "))


def compare_transcript(args, output, name, file_name):
    with open(os.path.join(args.expected, file_name), encoding="utf-8") as f:
        wanted = f.read()
    got = transcript(output, name)
    if got != wanted:
        import difflib
        diff = difflib.unified_diff(wanted.splitlines(), got.splitlines(), "expected", "translated", lineterm="")
        fail(f"{name}: the transcript differs:\n" + "\n".join(diff))


def shots_script(names, window=None):
    steps = []
    for name in names:
        steps += [STEP_WAIT, f"shot:{name}"]
        if name == window:
            steps.append(f"window:seen")
        steps.append("key:32")
    return " ".join(steps)


def case_pictures(args, name, pictures, expected, window=None):
    output = run(args, name, shots_script(pictures, window), headless=window is None)
    if window is None:
        compare_transcript(args, output, name.split(".")[0], expected)
    elif "end " + name.split(".")[0] not in output:
        fail(f"{name} didn't run to its end")
    for shot, picture in pictures.items():
        compare_exactly(args.work, shot, picture)
    if window is not None:
        if "window saved as seen.png" not in output.splitlines():
            fail("the window step saved nothing")
        compare_window(args.work, "seen", pictures[window])


def key_lines(output):
    return [line for line in output.splitlines() if line.startswith("key ") or line.startswith("button ")]


def mouse_sum(lines):
    dx = dy = 0
    for line in lines:
        words = line.split()
        if len(words) == 3 and words[0] == "mouse":
            dx += int(words[1])
            dy += int(words[2])
    return dx, dy


def check_taps(lines, taps):
    """Each key or button of `taps` reads down once and then up once."""
    got = key_lines("\n".join(lines))
    for down, up in taps:
        if got.count(down) != 1 or got.count(up) != 1 or got.index(down) > got.index(up):
            fail(f"wanted one '{down}' and then one '{up}' in {got}")


def case_dinput(args):
    # Keys A and Up between two reads, then moves and a click; the cursor
    # starts at (320, 240).
    script = "wait:0.8 key:65 key:38 wait:0.8 move:100,120 wait:0.8 click:150,170 wait:0.8 move:90,100"
    output = run(args, "DXINPUT.EXE", script, command="DXINPUT.EXE 4500")
    text = transcript(output, "DXINPUT")
    compare_transcript_head(args, text)
    lines = text.splitlines()
    check_taps(lines, [("key 0x1e down", "key 0x1e up"), ("key 0xc8 down", "key 0xc8 up"),
                       ("button down 0", "button up 0")])
    if mouse_sum(lines) != (90 - 320, 100 - 240):
        fail(f"the mouse moved by {mouse_sum(lines)}, not (-230, -140)")
    first_move = next((line for line in lines if line.startswith("mouse ") and len(line.split()) == 3), "")
    if first_move != "mouse -220 -120":
        fail(f"the first motion read as '{first_move}', not 'mouse -220 -120'")


def compare_transcript_head(args, text):
    """The lines up to "reading": the devices and their capabilities."""
    with open(os.path.join(args.expected, "dxinput.txt"), encoding="utf-8") as f:
        wanted = f.read()
    head = text[:text.find("reading\n") + len("reading\n")] if "reading\n" in text else text
    if head != wanted:
        fail(f"DXINPUT's start differs:\n{head}\nwanted:\n{wanted}")
    if "end DXINPUT" not in text.splitlines():
        fail("DXINPUT didn't run to its end")


def case_dinput_xvfb(args):
    game = game_folder(args.work, args.program, "DXINPUT.EXE")
    env = environment(RECOMP_OUT=args.work, RECOMP_SCRIPT="wait:60", RECOMP_COMMAND="DXINPUT.EXE 6000",
                      RECOMP_SCALE="2", RECOMP_GLIDE="gpu", LIBGL_ALWAYS_SOFTWARE="1", LP_NUM_THREADS="2")
    runner = subprocess.Popen([args.runner, game], cwd=args.work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    # A loaded machine may take well over 20 seconds to start the runner.
    found = subprocess.run(["xdotool", "search", "--sync", "--name", "^directx test$"], capture_output=True,
                           text=True, timeout=60)
    if found.returncode != 0 or not found.stdout.split():
        runner.kill()
        fail("no game window appeared")
    window = found.stdout.split()[0]
    time.sleep(1)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                              timeout=20).stdout
    size = dict(line.split("=") for line in geometry.split())
    scale = min(int(size["WIDTH"]) / WIDTH, int(size["HEIGHT"]) / HEIGHT)
    left, top = (int(size["WIDTH"]) - WIDTH * scale) / 2, (int(size["HEIGHT"]) - HEIGHT * scale) / 2

    def at(x, y):
        return [str(round(left + (x + 0.5) * scale)), str(round(top + (y + 0.5) * scale))]
    # The first position settles over a few reads; the keys mark where the
    # motion to measure begins.
    steps = [["mousemove", "--window", window, *at(100, 120)], ["sleep", "0.8"],
             ["key", "--delay", "30", "a", "Up"], ["sleep", "0.8"],
             ["mousemove", "--window", window, *at(200, 220)]]
    for step in steps:
        if subprocess.run(["xdotool", "windowfocus", "--sync", window, *step], timeout=20).returncode != 0:
            runner.kill()
            fail(f"xdotool couldn't do {step}")
    stdout, stderr = run_output(runner)
    output = stdout.decode("utf-8", "replace")
    print(output)
    print(stderr.decode("utf-8", "replace"), file=sys.stderr)
    if runner.returncode != 0:
        fail(f"exit code {runner.returncode}")
    text = transcript(output, "DXINPUT")
    compare_transcript_head(args, text)
    lines = text.splitlines()
    check_taps(lines, [("key 0x1e down", "key 0x1e up"), ("key 0xc8 down", "key 0xc8 up")])
    after = lines[min(lines.index("key 0x1e down"), lines.index("key 0xc8 down")):]
    if mouse_sum(after) != (100, 100):
        fail(f"the mouse moved by {mouse_sum(after)} after the keys, not by (100, 100) logical pixels")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    for name in ("runner", "program", "work", "expected"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.abspath(args.work)
    args.runner = os.path.abspath(args.runner)

    if args.case == "ddraw":
        case_pictures(args, "DXDRAW.EXE", ddraw_pictures(), "dxdraw.txt")
    elif args.case == "ddraw-xvfb":
        case_pictures(args, "DXDRAW.EXE", ddraw_pictures(), "dxdraw.txt", window="blits16")
    elif args.case == "drawdib":
        case_pictures(args, "DXDIB.EXE", drawdib_pictures(), "dxdib.txt")
    elif args.case == "drawdib-xvfb":
        case_pictures(args, "DXDIB.EXE", drawdib_pictures(), "dxdib.txt", window="painted")
    elif args.case == "dinput":
        case_dinput(args)
    elif args.case == "dinput-xvfb":
        case_dinput_xvfb(args)
    else:
        fail(f"no case {args.case}")
    print(f"{args.case}: as expected")


main()
