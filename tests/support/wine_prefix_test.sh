#!/bin/sh
# wine_prefix_test.sh WINE_PREFIX_SCRIPT: a prefix left half-made (its
# registry and folders there, its system's DLLs not, as a full disk leaves
# it) is made anew, and Wine then runs in it.
set -u
script=$1
work=$(mktemp -d) || exit 1
export WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

mkdir -p "$WINEPREFIX/dosdevices" "$WINEPREFIX/drive_c/windows/system32/Speech" || exit 1
printf 'WINE REGISTRY Version 2\n' >"$WINEPREFIX/system.reg" || exit 1
sh "$script" >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "the half-made prefix wasn't made anew"; }
wine cmd.exe /c exit 7 >/dev/null 2>&1
status=$?
[ "$status" = 7 ] || fail "Wine doesn't run in the remade prefix (exit $status, not 7)"
echo "the half-made prefix was made anew"
