#!/usr/bin/env python3
"""STAND-IN, to be removed once the translator makes the address after every
call reachable by itself: writes the ENTRIES file that lists, for each call
of setjmp in an ELF program, the address after it, where a longjmp
returns (translated code can go on there only when it is an entry).

  setjmp_returns.py OBJDUMP ELF OUT
"""
import re
import subprocess
import sys

objdump, elf, out = sys.argv[1:]
listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", elf], check=True, capture_output=True,
                         text=True).stdout
lines = listing.splitlines()
returns = []
for i, text in enumerate(lines):
    if re.search(r"\bcall\s+[0-9a-f]+ <setjmp>", text):
        for later in lines[i + 1:]:
            found = re.match(r"\s*([0-9a-f]+):", later)
            if found:
                returns.append(found.group(1))
                break
if not returns:
    sys.exit(f"{elf} calls no setjmp")
with open(out, "w") as f:
    f.write("# Stand-in: where longjmp returns (after each call of setjmp)\n")
    f.writelines(f"{address}\n" for address in returns)
