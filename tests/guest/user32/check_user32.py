#!/usr/bin/env python3
"""Runs the user32 test programs translated (and, for the comparisons, under
Wine) and checks what they print.  Each case is one ctest test:

  window          U32WIN.EXE driven by the input steps: the whole transcript
  window-wine     U32WIN.EXE under Wine: our messages come in Wine's order
  window-xvfb     U32WIN.EXE in a real window: xdotool's keys and clicks
  wsprintf        U32FMT.EXE: the runtime's own rows as written for them
  wsprintf-wine   U32FMT.EXE: the rows of Windows behaviour as Wine prints them
  timers, gdi     U32TIME.EXE, U32GDI.EXE: their transcripts
  resources-*     U32RES.EXE without a script, with a script that runs out,
                  driven by the menu and dialog steps, and in a real window
  resources-fixed U32RES.EXE linked at 0x400000 without relocations, driven
                  by the menu and dialog steps (--without-immediates: built
                  without the rule that finds its procedures, it stops)
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import environment, fail, game_folder, run_output, settled_window  # noqa: E402

PROGRAMS = {"window": "U32WIN.EXE", "resources": "U32RES.EXE", "timers": "U32TIME.EXE", "gdi": "U32GDI.EXE",
            "wsprintf": "U32FMT.EXE"}
EXIT_CODES = {"U32WIN.EXE": 5, "U32RES.EXE": 6}

# Input for U32WIN.EXE: keys, typed text, the mouse, a command and the
# runtime menu's key (the window has no menu, so nothing opens).
WINDOW_SCRIPT = "key:65 type:Ab move:100,120 click:10,20 command:3e8 key:13 alt"
# The messages the runtime sends of its own: create, show, paint, timer and
# destroy.
OWN_MESSAGES = {0x01, 0x18, 0x1C, 0x06, 0x07, 0x0F, 0x113, 0x02, 0x82}

RESOURCE_SCRIPTS = {
    # The first dialog waits for its timer (a step after the wait keeps the
    # script from running out while it waits), then the script has run out
    # for both dialogs.
    "resources-runs-out": "wait:0.9 stats",
    # Each dialog dumped and operated; then the menu, its items, the
    # accelerators and the runtime menu's request.
    "resources-script": ("dialog:64 press:3e9 press:3ea slide:3e8,30 press:3ec line:3ef,1 press:3ed wait:0.9 "
                         "press:1 wait:0.2 "
                         "dialog:65 press:2 wait:0.2 "
                         "menu pick:0,2,0 pick:0,2,1 pick:0,3 pick:1,1 pick:9 key:112 key:113 alt"),
}


def transcript(output):
    """The program's lines, from its "begin" line to the end of the run."""
    start = output.find(b"begin U32")
    return output[start:].decode("utf-8", "replace") if start >= 0 else ""


def run_translated(args, name, script="", command="", headless=True):
    game = game_folder(args.work, args.program, name)
    settings = {"RECOMP_OUT": args.work}
    if headless:
        settings["RECOMP_HEADLESS"] = "1"
    if script:
        settings["RECOMP_SCRIPT"] = script
    if command:
        settings["RECOMP_COMMAND"] = command
    return subprocess.run([args.runner, game], cwd=args.work, env=environment(**settings), capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120)


def expected_text(args, file_name):
    with open(os.path.join(args.expected, file_name), encoding="utf-8") as f:
        return f.read()


def compare(name, got, wanted):
    if got != wanted:
        import difflib
        diff = difflib.unified_diff(wanted.splitlines(), got.splitlines(), "expected", "translated", lineterm="")
        fail(f"{name}: the transcript differs:\n" + "\n".join(diff))


def check_exit(name, result, code):
    if result.returncode != code:
        fail(f"{name} ended with exit code {result.returncode}, not {code}\n"
             f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")


def check_transcript(args, case, file_name, **run):
    name = PROGRAMS[case.split("-")[0]]
    result = run_translated(args, name, **run)
    check_exit(name, result, EXIT_CODES.get(name, 0))
    compare(name, transcript(result.stdout), expected_text(args, file_name))
    return result


def messages(text):
    """(message, wParam) of every "message" line."""
    out = []
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 4 and words[0] == "message":
            out.append((int(words[1], 16), int(words[2], 16)))
    return out


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(item == other for other in it) for item in part)


def under_wine(args, name, arguments=()):
    import wine
    folder = game_folder(os.path.join(args.work, "wine"), args.program, name)
    try:
        return wine.run_program(name, arguments, cwd=folder)
    except wine.WineMissing as e:
        fail(str(e))


def case_window_wine(args):
    ours = run_translated(args, "U32WIN.EXE", command="U32WIN.EXE 300")
    theirs = under_wine(args, "U32WIN.EXE", ["300"])
    for who, run in (("translated", ours), ("under Wine", theirs)):
        check_exit(f"U32WIN.EXE {who}", run, 5)
        if "quit with 5\nend U32WIN\n" not in transcript(run.stdout):
            fail(f"U32WIN.EXE {who} didn't run through:\n{run.stdout.decode(errors='replace')}")
    own = [m for m in messages(transcript(ours.stdout)) if m[0] in OWN_MESSAGES]
    wine_order = [m for m in messages(transcript(theirs.stdout)) if m[0] in OWN_MESSAGES]
    if len(own) != len(messages(transcript(ours.stdout))):
        fail(f"the translated run sent other messages: {messages(transcript(ours.stdout))}")
    if not is_subsequence(own, wine_order):
        fail(f"the translated run's messages {own} don't come in Wine's order {wine_order}")
    print(f"{len(own)} messages in Wine's order ({len(wine_order)} of these kinds under Wine)")


def case_window_xvfb(args):
    """The runner in a window on this X server: xdotool's key presses and
    clicks reach the window procedure, the clicks at logical positions."""
    runner, window = in_a_window(args, "U32WIN.EXE", "U32WIN.EXE 6000")
    time.sleep(1)
    x, y = window_mapping(window)(100.5, 120.5)
    commands = [["xdotool", "windowfocus", "--sync", window, "key", "--delay", "50", "a", "Return"],
                ["xdotool", "mousemove", "--window", window, x, y, "click", "1"]]
    for command in commands:
        if subprocess.run(command, timeout=20).returncode != 0:
            runner.kill()
            fail(f"{' '.join(command)} failed")
    text = finish(runner, "U32WIN.EXE", 5)
    got = messages(text)
    lparam_of_point = (120 << 16) | 100
    wanted = [((0x100, 0x41), "key down A"), ((0x101, 0x41), "key up A"), ((0x100, 0x0D), "key down Return"),
              ((0x102, 0x0D), "Return's character"), ((0x101, 0x0D), "key up Return")]
    for message, what in wanted:
        if message not in got:
            fail(f"{what} didn't reach the window procedure")
    clicks = [line for line in text.splitlines() if line.startswith("message 0x201 ")]
    if clicks != [f"message 0x201 0x1 {lparam_of_point:#x}"]:
        fail(f"the click reached the window procedure as {clicks}, not at (100, 120)")
    print("keys and the click reached the window procedure")


def in_a_window(args, name, command):
    """The runner on this X server with the program in a real window, and
    the window's id once it is there."""
    game = game_folder(args.work, args.program, name)
    env = environment(RECOMP_OUT=args.work, RECOMP_COMMAND=command, RECOMP_SCALE="2", LIBGL_ALWAYS_SOFTWARE="1",
                      LP_NUM_THREADS="2")
    runner = subprocess.Popen([args.runner, game, "--play"], cwd=args.work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    window = settled_window("^user32 test$")
    if window is None:
        runner.kill()
        fail("no game window appeared")
    return runner, window


def window_mapping(window):
    """Logical screen positions to the window's pixels (as xdotool's text):
    the picture is letterboxed at 4:3."""
    # A window just mapped may not answer yet on a loaded machine: ask again.
    for _ in range(20):
        answer = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                                timeout=20)
        size = dict(line.split("=", 1) for line in answer.stdout.split() if "=" in line)
        if "WIDTH" in size and "HEIGHT" in size:
            break
        time.sleep(0.25)
    else:
        fail(f"xdotool gave no size for the game window: {answer.stdout}{answer.stderr}")
    width, height = int(size["WIDTH"]), int(size["HEIGHT"])
    scale = min(width / 640, height / 480)
    left, top = (width - 640 * scale) / 2, (height - 480 * scale) / 2
    return lambda x, y: (str(round(left + x * scale)), str(round(top + y * scale)))


def finish(runner, name, code):
    stdout, stderr = run_output(runner)
    text = transcript(stdout)
    print(text)
    print(stderr.decode(errors="replace"), file=sys.stderr)
    check_exit(f"{name} in a window", runner, code)
    return text


def case_resources_xvfb(args):
    """U32RES.EXE's dialogs and menu drawn in a real window and operated with
    xdotool's keys: the slider moved, a check box ticked, Escape; then Alt
    opens the runtime menu and its third item is chosen."""
    runner, window = in_a_window(args, "U32RES.EXE", "U32RES.EXE 6000")
    time.sleep(1.5)
    to_window = window_mapping(window)
    # The pointer gives the focus to the row under it: the slider's row, the
    # second of sixteen, 18 pixels each, in a panel 340 high centred on the
    # screen.  Then, in the window's corner, it stays away from the menu.
    steps = [["mousemove", "--window", window, *to_window(320, 70 + 40 + 18 + 9), "key", "--delay", "100", "Right",
              "Down", "Return"],
             ["sleep", "0.5", "key", "Escape"], ["sleep", "1", "key", "Escape"],
             ["sleep", "1", "mousemove", "--window", window, "1", "1", "key", "alt"],
             ["sleep", "1", "key", "--delay", "100", "Down", "Down", "Return"]]
    for step in steps:
        if subprocess.run(["xdotool", "windowfocus", "--sync", window, *step], timeout=20).returncode != 0:
            runner.kill()
            fail(f"xdotool couldn't do {step}")
    text = finish(runner, "U32RES.EXE", 6)
    wanted = ["init dialog 0x64", "scroll 1 at 12", "scroll 8 at 12", "dialog command 1001", "cancel",
              "dialog 0x64 closed with 2", "init dialog 0x65", "cancel", "dialog 0x65 closed with 2",
              "command 0xe6", "quit with 6"]
    lines = text.splitlines()
    if not is_subsequence(wanted, lines):
        fail(f"the keys didn't operate the dialogs and the menu: wanted {wanted} in order")
    print("the dialogs and the menu answered the keys")


def case_resources_fixed(args):
    name = "U32FIXED.EXE"
    result = run_translated(args, name, script=RESOURCE_SCRIPTS["resources-script"], command=f"{name} 500")
    if args.without_immediates:
        output = (result.stdout + result.stderr).decode(errors="replace")
        if result.returncode == 0 or "no recompiled code at 0x004" not in output:
            fail(f"without immediate-entries {name} didn't stop at a procedure (exit code {result.returncode}):\n"
                 f"{output}")
        return
    check_exit(name, result, EXIT_CODES["U32RES.EXE"])
    compare(name, transcript(result.stdout), expected_text(args, "u32res_script.txt"))


def case_wsprintf(args):
    result = run_translated(args, "U32FMT.EXE")
    check_exit("U32FMT.EXE", result, 0)
    own = "".join(line + "\n" for line in transcript(result.stdout).splitlines() if line.startswith("R "))
    compare("U32FMT.EXE", own, expected_text(args, "u32fmt_defined.txt"))


def case_wsprintf_wine(args):
    ours = run_translated(args, "U32FMT.EXE")
    theirs = under_wine(args, "U32FMT.EXE")
    rows = [[line for line in transcript(run.stdout).splitlines() if line.startswith("W ")] for run in (ours, theirs)]
    if not rows[1] or "end U32FMT" not in transcript(theirs.stdout):
        fail(f"U32FMT.EXE didn't run through under Wine:\n{theirs.stdout.decode(errors='replace')}")
    compare("U32FMT.EXE against Wine", "\n".join(rows[0]), "\n".join(rows[1]))
    print(f"{len(rows[0])} rows alike under Wine and translated")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    for name in ("runner", "program", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--expected")
    parser.add_argument("--without-immediates", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.abspath(args.work)

    if args.case == "window":
        check_transcript(args, "window", "u32win.txt", script=WINDOW_SCRIPT, command="U32WIN.EXE 300")
    elif args.case == "window-wine":
        case_window_wine(args)
    elif args.case == "window-xvfb":
        case_window_xvfb(args)
    elif args.case == "wsprintf":
        case_wsprintf(args)
    elif args.case == "wsprintf-wine":
        case_wsprintf_wine(args)
    elif args.case in ("timers", "gdi"):
        check_transcript(args, args.case, f"{PROGRAMS[args.case].split('.')[0].lower()}.txt")
    elif args.case == "resources-fixed":
        case_resources_fixed(args)
    elif args.case == "resources-xvfb":
        case_resources_xvfb(args)
    elif args.case == "resources-cancel":
        check_transcript(args, args.case, "u32res_cancel.txt", command="U32RES.EXE 300")
    elif args.case in RESOURCE_SCRIPTS:
        check_transcript(args, args.case, f"u32res_{args.case.split('-', 1)[1].replace('-', '_')}.txt",
                         script=RESOURCE_SCRIPTS[args.case], command="U32RES.EXE 500")
    else:
        fail(f"no case {args.case}")
    print(f"{args.case}: as expected")


main()
