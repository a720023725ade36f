#!/usr/bin/env python3
"""Checks that the generated shards of each module define nothing but the
module's own functions.

The shards are built with the host's callee-saved registers clobbered by
calls (cmake/GuestModule.cmake).  An out-of-line copy of an inline function
that a shard emits (a weak or COMDAT definition) would follow that calling
convention too, and the linker may pick it for host code's calls, whose
registers it would then trample.  So every external symbol a shard defines
must lie in the module's namespace.  Only the shards are looked at (the
table's file is host code, and a library may hold other files), and the
linker's pointers to data (".refptr.") are left out.

  check_shard_symbols.py NM LIBRARY NAMESPACE [LIBRARY NAMESPACE...]
"""
import re
import subprocess
import sys

# A shard's object (the library may hold other files, the table's among them).
SHARD = re.compile(r"_part\d+\.cpp\.obj?$")
LINE = re.compile(r"^(?P<archive>.*?):(?P<member>[^:]+):\s*[0-9a-fA-F]*\s+(?P<kind>\S)\s+(?P<name>.*)$")


def strays(nm, library, namespace):
    run = subprocess.run([nm, "-C", "--defined-only", "--extern-only", "-A", library],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{nm} failed on {library}:\n{run.stderr}")
    found, members = [], set()
    for line in run.stdout.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        members.add(m["member"])
        if not SHARD.search(m["member"]) or m["name"].startswith(".refptr."):
            continue
        if not m["name"].startswith(namespace + "::"):
            found.append(f"{m['member']}: {m['kind']} {m['name']}")
    if not members:  # every module's table defines its routine table
        sys.exit(f"{nm} found no symbol in {library}")
    return found


def main():
    args = sys.argv[1:]
    if len(args) < 3 or len(args) % 2 != 1:
        sys.exit(__doc__)
    nm, pairs = args[0], args[1:]
    failed = False
    for library, namespace in zip(pairs[::2], pairs[1::2]):
        for stray in strays(nm, library, namespace):
            print(f"{library}: {stray}")
            failed = True
    if failed:
        sys.exit("generated shards define symbols outside their module's namespace "
                 "(an inline function they call must be always inlined)")
    print(f"{len(pairs) // 2} modules checked")


main()
