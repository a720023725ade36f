#!/bin/sh
# tests/with-xvfb ends once its command has, even when its X server lets the
# first SIGTERM pass: the server here is a stand-in on PATH that gives its
# display and leaves only on the second one.
set -eu
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/Xvfb" <<'SERVER'
#!/bin/sh
terms=0
trap 'terms=$((terms + 1)); [ "$terms" -ge 2 ] && exit 0' TERM
echo 97 >&3
while :; do
    sleep 0.05 &
    wait $! || true
done
SERVER
chmod +x "$dir/Xvfb"
PATH="$dir:$PATH" "$script" sh -c 'test "$DISPLAY" = :97'
echo "the command ran on the stand-in's display and the server was stopped"
