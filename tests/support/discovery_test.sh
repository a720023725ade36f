#!/bin/sh
# discovery_test.sh BUILD PROGRAM: the step of the build that lists a test
# program's tests under Wine (run after its link, taken from the build's own
# commands) still lists them when the listing takes well over a minute, as
# on a busy machine: a limit on the listing stops one that never ends, not a
# slow one.
set -u
build=$1
program=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

step=$(ninja -C "$build" -t commands "$program" | tail -n 1 | sed 's/.*&& \([^&]*GoogleTestAddTests\.cmake\)$/\1/')
case "$step" in
*GoogleTestAddTests.cmake) ;;
*) fail "the build lists no tests of $program after linking it" ;;
esac
executor=$(printf '%s\n' "$step" | sed -n 's/.* -D TEST_EXECUTOR=\([^ ]*\) .*/\1/p')
listed=$(printf '%s\n' "$step" | sed -n 's/.* -D CTEST_FILE=\([^ ]*\) .*/\1/p')
[ -n "$executor" ] && [ -f "$listed" ] || fail "the listing step names no emulator or no list: $step"

# The emulator, starting the listing after 75 s.
cat >"$work/slow-run" <<SCRIPT || exit 1
#!/bin/sh
sleep 75
exec '$executor' "\$@"
SCRIPT
chmod +x "$work/slow-run" || exit 1
slow_step=$(printf '%s\n' "$step" | sed "s| -D TEST_EXECUTOR=[^ ]* | -D TEST_EXECUTOR=$work/slow-run |; s| -D CTEST_FILE=[^ ]* | -D CTEST_FILE=$work/tests.cmake |")
sh -c "$slow_step" >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "the slow listing failed"; }
# The tests as the build has them, but started by the slow emulator.
sed "s|$work/slow-run|$executor|g" "$work/tests.cmake" >"$work/as-built.cmake" || exit 1
cmp -s "$listed" "$work/as-built.cmake" ||
    fail "the slow listing differs from the build's: $(diff "$listed" "$work/as-built.cmake" | head -5)"
echo "listed $(grep -c '^add_test(' "$work/tests.cmake") tests after the wait, as the build did"
