#!/bin/sh
# Makes the tests' Wine prefix (WINEPREFIX, from the test's environment) and
# waits until its wineserver has ended, so that the tests that follow start
# from a prefix nothing is still writing.  A prefix whose making was cut
# short (a full disk, a kill) lacks .ready and is made anew: wineboot
# doesn't mend one that lacks its system's DLLs.
set -eu
if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
    echo "Wine isn't installed: tools/install-packages --tests installs it" >&2
    exit 1
fi
if [ ! -f "$WINEPREFIX/.ready" ]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
wineboot -i
wineserver -w
touch "$WINEPREFIX/.ready"
