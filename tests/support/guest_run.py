"""What the check scripts of our test programs share: failing a check, the
game folder a run starts from, the environment it runs in, its window on
the X server, waiting for it to end, and paths as the program under test
writes them."""

import os
import shutil
import subprocess
import sys
import time

# The program under test is a Windows one, run under Wine (the cross build's
# ctest says so): it joins names with "\\" and names a real path by Wine's
# drive for "/", Z:.
WINDOWS_PROGRAM = os.environ.get("RECOMP_TEST_WINDOWS_PROGRAM") == "1"


def fail(message):
    print(f"FAILED: {message}")
    sys.exit(1)


def game_folder(work, program_file, name):
    """A fresh `work` holding game/NAME, a copy of the program; returns the
    game folder."""
    folder = os.path.join(work, "game")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(folder)
    shutil.copyfile(program_file, os.path.join(folder, name))
    return folder


def environment(**settings):
    """This process's environment without any RECOMP_ setting, with SDL's
    silent audio driver and the given settings."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("RECOMP_")}
    env.update(SDL_AUDIODRIVER="dummy", **settings)
    return env


def run_output(runner, what=None, timeout=60):
    """The standard output and error (bytes) of the started run `runner` once
    it ends; one that hasn't ended after `timeout` seconds is killed and fails
    the check ("WHAT: the run didn't end" when `what` names the run)."""
    try:
        return runner.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        runner.kill()
        fail(f"{what}: the run didn't end" if what else "the run didn't end")


def settled_window(title, timeout=60, settle=2.5):
    """The id of the newest X window whose name matches `title` once it has
    stayed `settle` seconds, or None after `timeout`.  The runtime's first
    window, made for OpenGL (hidden, but xdotool finds it), is closed again
    when OpenGL is software and a new one made, and a real SDL3 may make a
    window again for OpenGL:
    under Wine that happens a second or more after the first appeared.  A
    loaded machine may take well over 20 seconds to start the runner."""
    last, since = None, None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True, timeout=20)
        ids = found.stdout.split()
        window = ids[-1] if ids else None
        alive = window is not None and subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True,
                                                      timeout=20).returncode == 0
        if not alive:
            last = None
        elif window != last:
            last, since = window, time.monotonic()
        elif time.monotonic() - since >= settle:
            return window
        time.sleep(0.25)
    return None


def program_join(folder, *names):
    """The path the program makes of names below a folder it was given."""
    return "\\".join([folder, *names]) if WINDOWS_PROGRAM else os.path.join(folder, *names)


def program_real_path(path):
    """The program's name of the file at `path` with every link followed."""
    real = os.path.realpath(path)
    return "Z:" + real.replace("/", "\\") if WINDOWS_PROGRAM else real
