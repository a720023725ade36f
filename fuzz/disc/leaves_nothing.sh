#!/bin/sh
# Runs the disc image target briefly, as ctest does, and checks that its
# work folder (fuzz-disc-<its process id> in /dev/shm or the temporary
# folder) went with it.
#   leaves_nothing.sh FUZZER SEED WORK
fuzzer=$1 seed=$2 work=$3
rm -rf "$work" && mkdir -p "$work/corpus" || exit 1
cp "$seed" "$work/corpus/" || exit 1
# A command started in the background runs as the process $! names.
"$fuzzer" -seed=1 -runs=200 -artifact_prefix="$work/" "$work/corpus" &
pid=$!
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "$fuzzer ended with $status"; exit 1; }
for base in /dev/shm "${TMPDIR:-/tmp}"; do
  if [ -e "$base/fuzz-disc-$pid" ]; then
    echo "$fuzzer left $base/fuzz-disc-$pid behind"
    rm -rf "$base/fuzz-disc-$pid"
    exit 1
  fi
done
rm -rf "$work"
echo "nothing left behind by process $pid"
