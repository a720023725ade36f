#!/bin/sh
# windows_install_test.sh BUILD WINEPREFIX DEBUG_INFO: `cmake --install` of
# the Windows build makes one folder that runs by itself: skyrend.exe, the
# README and every DLL the program links or loads by name, without debug
# information unless DEBUG_INFO is 1 (the build's RECOMP_WINDOWS_DEBUG_INFO);
# started from there under Wine with no DLL path, in an empty game folder, it
# reports the missing files and exits 1.
set -u
build=$1
prefix=$2
debug_info=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

cmake --install "$build" --prefix "$work/skyrend" >"$work/install.txt" 2>&1 || {
    cat "$work/install.txt" >&2
    fail "cmake --install failed"
}
for file in skyrend.exe README.md SDL3.dll libfluidsynth-3.dll libsndfile-1.dll libvorbisfile.dll libogg.dll \
    libstdc++-6.dll libwinpthread-1.dll; do
    [ -f "$work/skyrend/$file" ] || fail "the install folder has no $file: $(ls "$work/skyrend" | tr '\n' ' ')"
done
# The DLLs come without debug information, as the program is built.
[ "$debug_info" = 1 ] || for dll in "$work"/skyrend/*.dll "$work/skyrend/skyrend.exe"; do
    x86_64-w64-mingw32-objdump -h "$dll" | grep -q ' \.debug_' && fail "$(basename "$dll") has debug information"
done
# Every DLL the installed files import is there, or is the system's.
for dll in "$work"/skyrend/*.dll "$work/skyrend/skyrend.exe"; do
    x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p'
done | sort -u | while read -r imported; do
    [ -n "$(find "$work/skyrend" -maxdepth 1 -iname "$imported")" ] && continue
    [ -n "$(find "$prefix/drive_c/windows/system32" -maxdepth 1 -iname "$imported")" ] && continue
    case $imported in api-ms-*|API-MS-*|ext-ms-*) continue ;; esac
    fail "$imported is imported but neither installed nor the system's"
done || exit 1

mkdir "$work/game"
env -u WINEPATH -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all RECOMP_HEADLESS=1 \
    wine "$work/skyrend/skyrend.exe" "$work/game" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" = 1 ] || fail "the installed program exited $status, not 1: $(cat "$work/out.txt" "$work/err.txt")"
grep -q "^Skyrend can't start, because of the files in this folder:" "$work/err.txt" &&
    grep -q "^Missing: SK_3DFX.EXE" "$work/err.txt" || fail "no files report: $(cat "$work/err.txt")"
echo "installed: $(ls "$work/skyrend" | tr '\n' ' ')"
