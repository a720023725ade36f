#!/usr/bin/env python3
"""The launcher driven as a user would (run this on an X server of its own,
tests/with-xvfb): the launcher's runner starts without a script, xdotool
finds its window by its title, presses keys and clicks at logical positions
times 4 (the window is 1280x960 on Xvfb's large screen), and a stand-in for
zenity on PATH answers the choosers.  A Windows runner (--windows, run under
Wine) has SDL3's own choosers, Windows' file dialogs that Wine draws in X
windows: the script types its answer into them.  What the runner's editions print (their
program path and command tail) and the code they exit with, and the settings
file the launcher leaves, tell what the launcher did."""

import argparse
import ctypes
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import fail, run_output, settled_window  # noqa: E402

TITLE = "^Tarntest - Tarn - .* - Launcher$"
HEADER = "; Launcher settings for this recompiled game"

# Logical rows of the main page (11 rows: the band pitch is 124 / 10) and of
# the advanced page (5 rows at a pitch of 20), as window pixels.
MAIN_PITCH = 12.4


def main_row_y(row):
    return round((86 + (row - 1) * MAIN_PITCH + (MAIN_PITCH - 1.24) / 2) * 4)


def advanced_row_y(row):
    return round((86 + row * 20 + 9) * 4)


class Pointer:
    """Moves the X pointer through the XTEST extension (xdotool's mousemove
    doesn't reach Xvfb's pointer here)."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            fail("no X display")

    def move(self, x, y):
        self.xtest.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)


class Scene:
    def __init__(self, runner, programs, work, windows=False):
        self.runner = runner
        self.windows = windows
        self.pointer = Pointer()
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        self.work = os.path.realpath(work)
        self.app = os.path.join(self.work, "app")
        self.data = os.path.join(self.work, "data")
        self.game = os.path.join(self.work, "game")
        self.elsewhere = os.path.join(self.work, "elsewhere")
        self.bin = os.path.join(self.work, "bin")
        for folder in (self.app, self.data, os.path.join(self.game, "sub"), self.elsewhere, self.bin):
            os.makedirs(folder)
        shutil.copy(programs[0], os.path.join(self.game, "TARNA.EXE"))
        shutil.copy(programs[1], os.path.join(self.game, "TARNB.EXE"))
        self.settings = os.path.join(self.app, "settings.ini")
        self.chooser_args = os.path.join(self.work, "zenity-args")
        zenity = os.path.join(self.bin, "zenity")
        with open(zenity, "w") as f:
            # The arguments are written last, once the answer is out.
            f.write('#!/bin/sh\n[ "$FAKE_STATUS" = 0 ] && printf "%s\\n" "$FAKE_CHOICE"\n'
                    'printf "%s\\0" "$@" > "$FAKE_ARGS.part" && mv "$FAKE_ARGS.part" "$FAKE_ARGS"\n'
                    'exit "$FAKE_STATUS"\n')
        os.chmod(zenity, stat.S_IRWXU)

    def environment(self, without=(), **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RECOMP_") and k not in without}
        env.update(APPIMAGE=self.runner_path(os.path.join(self.app, "tarn")), XDG_DATA_HOME=self.data, SDL_AUDIODRIVER="dummy",
                   PATH=self.bin + os.pathsep + env.get("PATH", ""), FAKE_ARGS=self.chooser_args,
                   FAKE_STATUS="1", FAKE_CHOICE="")
        env.update(extra)
        return env

    def runner_path(self, path):
        """`path` as the runner names it: a Windows runner under Wine has this
        machine's folders on its drive Z:."""
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def start(self, arguments=(), without=(), **env):
        # Away from where the window opens, which would select the row under it.
        self.pointer.move(1919, 1439)
        run_folder = tempfile.mkdtemp(dir=self.work)
        return subprocess.Popen([self.runner, *arguments], cwd=run_folder, env=self.environment(without, **env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def window(self, process):
        # The newest window of the title once it stays: under Wine a search
        # while another window goes may fail (BadWindow).
        window = settled_window(TITLE)
        if window is None:
            process.kill()
            fail("no launcher window appeared")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                  text=True, timeout=20).stdout
        place = dict(line.split("=", 1) for line in geometry.split())
        self.origin = (int(place["X"]), int(place["Y"]))
        time.sleep(0.3)
        return window

    def keys(self, window, *names):
        subprocess.run(["xdotool", "key", "--delay", "120", *names], check=True, timeout=60)
        time.sleep(0.3)

    def click(self, window, x, y):
        self.pointer.move(self.origin[0] + x, self.origin[1] + y)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=20)
        time.sleep(0.4)

    def picture(self, window):
        """The window's contents as xwd reads them from the X server."""
        return subprocess.run(["xwd", "-silent", "-id", window], capture_output=True, timeout=20).stdout

    def settled_picture(self, window):
        """The window's picture once two reads a moment apart agree: the
        launcher has drawn what it was last told."""
        last = self.picture(window)
        for _ in range(100):
            time.sleep(0.25)
            now = self.picture(window)
            if now == last:
                return now
            last = now
        return last

    def shown_after(self, window, before):
        """Waits until the window shows something other than `before`, its
        picture from before a chooser, and has settled: the answer reaches the
        launcher as the chooser ends and is applied at the end of its next
        pass (an answer that changes nothing shows nothing; after 20 s the
        test goes on and its checks tell)."""
        for _ in range(80):
            if self.picture(window) != before:
                break
            time.sleep(0.25)
        self.settled_picture(window)

    def chooser_ran(self, window, before=None):
        """The arguments the zenity chooser was started with, once it has
        ended; with `before`, once the window shows the answer."""
        for _ in range(600):
            if os.path.exists(self.chooser_args):
                with open(self.chooser_args) as f:
                    args = f.read().split("\0")[:-1]
                os.remove(self.chooser_args)
                if before is None:
                    time.sleep(1.5)
                    return args
                self.shown_after(window, before)
                return args
            time.sleep(0.05)
        fail("the chooser didn't run")

    def answer_dialog(self, window, before, title, path):
        """Answers the Windows file dialog named `title` ("Select Folder" for
        a folder, "Open" for a file) with `path`, typed into its name field,
        whose focus it has when it opens, and Enter."""
        dialog = settled_window(f"^{title}$", timeout=60, settle=1.0)
        if dialog is None:
            fail(f"no dialog named {title!r} appeared")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], timeout=20)
        time.sleep(0.3)
        subprocess.run(["xdotool", "type", "--delay", "40", self.runner_path(path)], check=True, timeout=60)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=20)
        for _ in range(120):
            if not subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True,
                                  timeout=20).stdout.split():
                break
            time.sleep(0.25)
        else:
            fail(f"the dialog {title!r} stayed open after its answer")
        # The keys that follow are the launcher's, whichever window Wine
        # gives the focus to as the dialog goes.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
        self.shown_after(window, before)

    def finish(self, process, code, what):
        out, err = run_output(process, what)
        out = out.decode("utf-8", "replace")
        if process.returncode != code:
            print(out)
            print(err.decode("utf-8", "replace"), file=sys.stderr)
            fail(f"{what}: exit code {process.returncode}, not {code}")
        return out

    def expect_game(self, out, executable, tail, what):
        lines = out.splitlines()
        if f"program: C:\\{executable}" not in lines or f"tail: [{tail}]" not in lines:
            print(out)
            fail(f"{what}: the game didn't run as C:\\{executable} with [{tail}]")

    def settings_text(self):
        with open(self.settings) as f:
            return f.read()


def chooser_request(args):
    """What a zenity command line asks for: a folder or a file, and where it
    starts.  SDL3's own dialogs and our layer's spell it differently (SDL3
    adds a separator and gives the start as a separate argument)."""
    kind, start, rest = "file", None, list(args)
    while rest:
        a = rest.pop(0)
        if a == "--directory":
            kind = "folder"
        elif a == "--filename" and rest:
            start = rest.pop(0)
        elif a.startswith("--filename="):
            start = a[len("--filename="):]
        elif a != "--file-selection" and not a.startswith("--separator="):
            return ("unexpected", args)
    if "--file-selection" not in args:
        return ("unexpected", args)
    return (kind, start)


def keys_and_clicks(s):
    """Keys and clicks change the rows; Start game runs the chosen edition
    with the language word and the advanced keys, and the settings file holds
    exactly the launcher's lines; a second run starts from them."""
    p = s.start(FAKE_STATUS="0", FAKE_CHOICE=s.game)
    w = s.window(p)
    before = s.settled_picture(w)
    s.keys(w, "Return")  # the game-files row: the folder chooser
    if s.windows:
        s.answer_dialog(w, before, "Select Folder", s.game)
    else:
        args = s.chooser_ran(w, before)
        if chooser_request(args) != ("folder", f"{s.app}/"):
            fail(f"the folder chooser was started with {args}")
    # Start game is selected now; up to Display, which starts as fullscreen.
    s.keys(w, "Up", "Up", "Up", "Up", "Up", "Up", "Right", "Down", "Right")  # window; the Software renderer
    s.click(w, 1200, main_row_y(5))  # the language's right arrow: Deutsch
    s.click(w, 160, main_row_y(6))  # No sound: on
    s.click(w, 640, main_row_y(8))  # Advanced settings...
    s.click(w, 160, advanced_row_y(1))  # Fast CD: on
    s.click(w, 160, advanced_row_y(0))  # 3D drawn by: dimmed with the software renderer
    s.keys(w, "Escape", "Down", "Return")  # back, then Start game
    out = s.finish(p, 22, "keys and clicks")
    s.expect_game(out, "TARNB.EXE", " deutsch nosound fastcd", "keys and clicks")
    expected = (f"{HEADER}\nfolder={s.runner_path(s.game)}\nscale=3\nfullscreen=0\ndrawing=card\nrenderer=Software\n"
                "language=Deutsch\nnosound=1\nfastcd=1\npoked=0\nmod.tint=0\nmod.debug=1\n")
    if s.settings_text() != expected:
        fail(f"the settings file holds {s.settings_text()!r}, not {expected!r}")

    p = s.start()
    w = s.window(p)
    s.keys(w, "space")  # Start game is selected: the file's folder can start
    out = s.finish(p, 22, "the second run")
    s.expect_game(out, "TARNB.EXE", " deutsch nosound fastcd", "the second run")
    if s.settings_text() != expected:
        fail("the second run changed the settings file")


def escape_and_no_window(s):
    """Escape on the main page ends with 0 and writes nothing; without a
    video driver, and without any display to reach, the game starts with the
    file's settings, and the file stays as it was; without the video driver
    the launcher says why it has no window, in SDL's words."""
    before = s.settings_text()
    os.utime(s.settings, (1, 1))
    p = s.start()
    w = s.window(p)
    s.keys(w, "Right", "Escape")
    out = s.finish(p, 0, "Escape")
    if "program:" in out or os.stat(s.settings).st_mtime != 1 or s.settings_text() != before:
        fail("Escape ran the game or wrote the settings file")

    for what, start in (("no video driver", dict(SDL_VIDEODRIVER="no-such-driver")),
                        ("no display", dict(without=("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")))):
        out = s.finish(s.start(**start), 22, what)
        s.expect_game(out, "TARNB.EXE", " deutsch nosound fastcd", what)
        if "SDL_VIDEODRIVER" in start and not re.search(
                r"^there is no display for the launcher's window \(.+\)$", out, re.M):
            print(out)
            fail(f"{what}: the launcher didn't say why it has no window")
        if os.stat(s.settings).st_mtime != 1:
            fail(f"a run without the launcher's window ({what}) wrote the settings file")
    os.remove(s.settings)


def choosers(s):
    """zenity as the choosers: the game's executable and a subfolder select
    the game folder, a folder without the game blocks Start game, and a
    cancelled chooser changes nothing."""
    p = s.start(["--window"], FAKE_STATUS="0", FAKE_CHOICE=os.path.join(s.game, "TARNA.EXE"))
    w = s.window(p)
    s.keys(w, "Down")
    before = s.settled_picture(w)
    s.keys(w, "Return")  # "Choose a disc image or game file"
    args = s.chooser_ran(w, before)
    if chooser_request(args) != ("file", f"{s.app}/"):
        fail(f"the file chooser was started with {args}")
    s.keys(w, "Return")
    s.expect_game(s.finish(p, 21, "the executable"), "TARNA.EXE", " english", "the executable")

    p = s.start(["--window", "--renderer=Glide"], FAKE_STATUS="0", FAKE_CHOICE=os.path.join(s.game, "sub"))
    w = s.window(p)
    s.keys(w, "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up")  # to the game-files row
    before = s.settled_picture(w)
    s.keys(w, "Return")
    args = s.chooser_ran(w, before)
    if chooser_request(args) != ("folder", f"{s.game}/"):
        fail(f"the folder chooser opened in {args} rather than the game folder")
    s.keys(w, "Return")
    s.expect_game(s.finish(p, 21, "the subfolder"), "TARNA.EXE", " english", "the subfolder")

    p = s.start(["--window"], FAKE_STATUS="0", FAKE_CHOICE=s.elsewhere)
    w = s.window(p)
    s.keys(w, "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up")
    before = s.settled_picture(w)
    s.keys(w, "Return")
    s.chooser_ran(w, before)
    s.keys(w, "Up", "Up", "Return")  # Start game, refused: the folder has no game
    s.keys(w, "Escape")
    out = s.finish(p, 0, "the folder without the game")
    if "program:" in out:
        fail("Start game ran from a folder without the game")

    p = s.start(["--window", s.game], FAKE_STATUS="1")
    w = s.window(p)
    s.keys(w, "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return")
    s.chooser_ran(w)  # cancelled: nothing to see
    s.keys(w, "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return")
    s.expect_game(s.finish(p, 21, "the cancelled chooser"), "TARNA.EXE", " english", "the cancelled chooser")


def unpack_stopped(s):
    """Ctrl-C (SIGINT) while Start game unpacks a disc image: the unpacking
    stops, what it wrote goes, and the run ends as a stop request ends it;
    the game never starts.  The runner runs under strace, which holds it at
    its third write into the image's large file until the signal is there."""
    source = os.path.join(s.work, "disc_files")
    os.makedirs(source)
    for name in ("TARNA.EXE", "TARNB.EXE"):
        shutil.copy(os.path.join(s.game, name), source)
    with open(os.path.join(source, "BIG.DAT"), "wb") as f:
        f.write(random.Random(3).randbytes(16 << 20))
    image = os.path.join(s.work, "tarn.iso")
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", image, source], check=True, timeout=120,
                   capture_output=True)
    with open(s.settings, "w") as f:
        f.write(f"{HEADER}\nfolder={image}\n")
    unpacking = os.path.join(s.app, "game.unpacking")
    log = os.path.join(s.work, "strace.log")
    # Away from where the window opens, which would select the row under it.
    s.pointer.move(1919, 1439)
    p = subprocess.Popen(["strace", "-f", "-qq", "-o", log, "-P", os.path.join(unpacking, "BIG.DAT"), "-e",
                          "trace=write", "-e", "inject=write:signal=STOP:when=3", "--", s.runner],
                         cwd=tempfile.mkdtemp(dir=s.work), env=s.environment(), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    w = s.window(p)
    s.keys(w, "Return")  # Start game, selected: the image can start
    for _ in range(1200):
        if os.path.exists(log) and "stopped by SIGSTOP" in open(log).read():
            break
        time.sleep(0.05)
    else:
        p.kill()
        fail("the unpacking didn't reach its large file")
    with open(f"/proc/{p.pid}/task/{p.pid}/children") as f:
        runner = int(f.read().split()[0])
    os.kill(runner, signal.SIGINT)
    os.kill(runner, signal.SIGCONT)
    out = s.finish(p, 0, "SIGINT while unpacking")
    if "the run was stopped by SIGINT" not in out.splitlines() or "program:" in out:
        print(out)
        fail("SIGINT while unpacking didn't end the run, or the game ran")
    for left in (unpacking, os.path.join(s.app, "game")):
        if os.path.exists(left):
            fail(f"SIGINT while unpacking left {left}")
    os.remove(s.settings)
    shutil.rmtree(source)
    os.remove(image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--programs", nargs=2, required=True)
    parser.add_argument("--work", required=True)
    # The choosers are zenity's where the launcher runs them (Linux): a
    # scene of their own, which a test can ask for alone.
    # The unpacking stopped by SIGINT under strace, also Linux's alone.
    parser.add_argument("--scenes", choices=("window", "choosers", "unpack", "all"), default="all")
    parser.add_argument("--windows", action="store_true", help="the runner is a Windows program run under Wine")
    args = parser.parse_args()
    if args.windows and args.scenes != "window":
        parser.error("zenity's choosers and strace are Linux's: a Windows runner has the window scene only")
    s = Scene(args.runner, args.programs, args.work, args.windows)
    if args.scenes in ("window", "all"):
        keys_and_clicks(s)
        escape_and_no_window(s)
    if args.scenes in ("choosers", "all"):
        choosers(s)
    if args.scenes in ("unpack", "all"):
        unpack_stopped(s)
    print("the launcher did what it was told")


if __name__ == "__main__":
    main()
