#!/bin/sh
# build_scripts_test.sh SOURCE_TREE: the scripts that build the libraries
# from their release archives (tools/build-windows-deps, tools/build-sdl3)
# refuse a folder whose archives are missing or altered, naming each, and
# build nothing then: no prefix is made.
set -u
tools=$1/tools
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "$*" >&2
    failed=1
}

# expect CASE SCRIPT LINES -- ARGUMENTS...: the script, run with the
# arguments, exits 1, makes no prefix (the last argument) and prints each of
# the lines (a "|"-separated list of fixed texts) on standard error.
expect() {
    what=$1 script=$2 lines=$3
    shift 4
    eval "prefix=\${$#}"
    "$tools/$script" "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 1 ] || fail "$what: $script exited $status, not 1: $(cat "$work/out" "$work/err")"
    [ -e "$prefix" ] && fail "$what: $script made $prefix"
    echo "$lines" | tr '|' '\n' | while read -r line; do
        grep -qxF -- "$line" "$work/err" || { echo "$what: no line '$line' in: $(cat "$work/err")" >&2; exit 1; }
    done || failed=1
}

mkdir "$work/empty" "$work/altered" "$work/other"
# Archives of the right names that aren't the releases.
echo "not zlib" >"$work/altered/zlib-1.3.1.tar.xz"
echo "not SDL3" >"$work/altered/SDL3-3.4.14.tar.xz"
cp "$work/altered/SDL3-3.4.14.tar.xz" "$work/other/SDL3-3.4.14.tar.xz"
zlib=$(sha256sum "$work/altered/zlib-1.3.1.tar.xz" | cut -d' ' -f1)
sdl3=$(sha256sum "$work/altered/SDL3-3.4.14.tar.xz" | cut -d' ' -f1)
missing() { echo "$1 is missing: it is in none of $2"; }
altered_zlib="$work/altered/zlib-1.3.1.tar.xz is refused: its SHA-256 is $zlib, not ce1bb31a492e25ebe3aabf79d8d52b6fda122e930618471aeb1b98dc85b5559b"
altered_sdl3="$work/altered/SDL3-3.4.14.tar.xz is refused: its SHA-256 is $sdl3, not a4418527a8eca25f24f494a4a83823d6004e5d0ca17706a4c8c83230ec2fb699"
others="libpng-1.6.58.tar.xz libogg-1.3.6.tar.xz libvorbis-1.3.7.tar.xz libsndfile-1.2.2.tar.xz fluidsynth-2.6.0.tar.xz fmt-9.1.0.tar.xz"
missing_others=$(for a in $others; do printf '%s|' "$(missing "$a" "$work/altered $work/other")"; done)

expect "an empty folder" build-windows-deps \
    "$(missing zlib-1.3.1.tar.xz "$work/empty")|$(missing SDL3-3.4.14.tar.xz "$work/empty")|$(missing fmt-9.1.0.tar.xz "$work/empty")" \
    -- "$work/empty" "$work/prefix"
# The first folder that has an archive is the one it is taken from: the
# altered SDL3 is refused although another folder has one too.
expect "altered archives and missing ones" build-windows-deps "$altered_zlib|$altered_sdl3|${missing_others%|}" \
    -- "$work/altered" "$work/other" "$work/prefix"
expect "SDL3 missing" build-sdl3 "$(missing SDL3-3.4.14.tar.xz "$work/empty")" -- "$work/empty" "$work/prefix"
expect "SDL3 altered" build-sdl3 "$altered_sdl3" -- "$work/altered" "$work/prefix"

# Without a folder of sources there is nothing to take them from.
for script in build-windows-deps build-sdl3; do
    "$tools/$script" "$work/prefix" >/dev/null 2>"$work/err"
    status=$?
    [ "$status" = 2 ] && grep -q "^usage: tools/$script SOURCES... PREFIX" "$work/err" ||
        fail "$script with only a prefix exited $status: $(cat "$work/err")"
done
[ "$failed" = 0 ] && echo "missing and altered archives refused by name, nothing built"
exit "$failed"
