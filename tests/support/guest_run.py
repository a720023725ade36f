"""What the check scripts of our test programs share: failing a check, the
game folder a run starts from, and the environment it runs in."""

import os
import shutil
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
