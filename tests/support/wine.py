"""Running our own Windows test programs under Wine, for the tests that
compare with what Windows does.  The tests' ctest fixture (tests/wine.cmake)
gives the environment: WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES."""

import os
import shutil
import subprocess


class WineMissing(Exception):
    pass


def _tool(name):
    path = shutil.which(name)
    if path is None:
        raise WineMissing(f"{name} isn't installed: tools/install-packages --tests installs Wine")
    if "WINEPREFIX" not in os.environ:
        raise WineMissing("WINEPREFIX isn't set: run this through ctest, whose wine_prefix fixture makes it")
    return path


def run_program(program, arguments=(), cwd=None, timeout=120, env=None):
    """Runs a Windows program under Wine and waits until Wine's server has
    ended too, so that every file the program wrote is closed and nothing of
    Wine outlives the call.  Gives the finished process (stdout and stderr as
    bytes)."""
    wine, wineserver = _tool("wine"), _tool("wineserver")
    environment = dict(os.environ if env is None else env)
    try:
        return subprocess.run([wine, program, *arguments], cwd=cwd, env=environment, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)
    finally:
        subprocess.run([wineserver, "-w"], env=environment, timeout=timeout)
