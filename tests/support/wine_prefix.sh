#!/bin/sh
# Makes the tests' Wine prefix (WINEPREFIX, from the test's environment) and
# waits until its wineserver has ended, so that the tests that follow start
# from a prefix nothing is still writing.
set -eu
if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
    echo "Wine isn't installed: tools/install-packages --tests installs it" >&2
    exit 1
fi
mkdir -p "$WINEPREFIX"
wineboot -i
wineserver -w
