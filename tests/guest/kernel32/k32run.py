"""What the two checks of the kernel32 test programs share: the command
line, the game folders made from the fixture tree, runs of the translated
programs, and snapshots of folder trees."""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import environment as run_environment, fail  # noqa: E402,F401


def arguments():
    parser = argparse.ArgumentParser()
    for name in ("runner", "win", "def", "dll", "fixture", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--expected")
    return parser.parse_args()


def game_folder(args, folder, program, name):
    """A fresh copy of the fixture tree with the program and the DLL in it."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    shutil.copytree(args.fixture, folder)
    shutil.copyfile(program, os.path.join(folder, name))
    shutil.copyfile(args.dll, os.path.join(folder, "K32DLL.DLL"))


def run_translated(args, game, work, environment=None):
    """Runs the runner headless on the game folder from a folder of its own;
    gives the finished process and the RECOMP_IMPORTS file's text."""
    imports = os.path.join(work, "imports.txt")
    cwd = os.path.join(work, "cwd")
    os.makedirs(cwd, exist_ok=True)
    env = run_environment(RECOMP_HEADLESS="1", RECOMP_IMPORTS=imports, **(environment or {}))
    result = subprocess.run([args.runner, os.path.abspath(game)], cwd=cwd, env=env, capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=120)
    with open(imports, encoding="utf-8") as f:
        return result, f.read()


def transcript(stdout, first_line):
    """The output from its first line on."""
    start = stdout.find(first_line.encode())
    return stdout[start:] if start >= 0 else b""


def tree(folder):
    """Every file and folder below the folder, with the files' bytes."""
    entries = {}
    for here, folders, files in os.walk(folder):
        for name in folders:
            entries[os.path.relpath(os.path.join(here, name), folder)] = None
        for name in files:
            path = os.path.join(here, name)
            with open(path, "rb") as f:
                entries[os.path.relpath(path, folder)] = f.read()
    return entries
