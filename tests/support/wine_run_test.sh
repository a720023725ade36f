#!/bin/sh
# wine_run_test.sh WINE_RUN: a run with a display whose copy of the prepared
# Wine prefix fails (here a prepared prefix without its registry files, as
# a full disk would leave the copy) fails, and leaves no prefix behind.
set -u
wine_run=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

mkdir -p "$work/prefixes/template/drive_c" "$work/prefixes/headless" || exit 1
touch "$work/prefixes/template/.ready" "$work/prefixes/headless/.ready" || exit 1
# The build's wine-run with its prefixes in the work folder.
sed "s|^prefixes=.*|prefixes='$work/prefixes'|" "$wine_run" >"$work/wine-run" || exit 1
grep -q "^prefixes='$work/prefixes'$" "$work/wine-run" || fail "$wine_run names no prefixes folder"

DISPLAY=:0 sh "$work/wine-run" cmd.exe /c exit 0 >"$work/out.txt" 2>&1 && fail "the run succeeded without its prefix"
left=$(cd "$work/prefixes" && ls -d display.* 2>/dev/null)
[ -z "$left" ] || fail "the failed copy was left behind: $left"
echo "the failed copy went with the run"
