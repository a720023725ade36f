"""What the check scripts of our test programs share: failing a check, the
game folder a run starts from, the environment it runs in, and waiting for
it to end."""

import os
import shutil
import subprocess
import sys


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
