#!/usr/bin/env python3
"""Makes the disc fuzz target's seed: a small ISO 9660 image by xorriso,
from sector 16 on, behind a layout byte of 0 (plain sectors).
make_seed.py OUTPUT WORK_FOLDER"""
import os
import subprocess
import sys

out, work = sys.argv[1], sys.argv[2]
source = os.path.join(work, "tree")
for relative, data in (("README.TXT", b"seed\n"), ("GAME/DATA/LEVEL.DAT", b"level" * 100), ("GAME/RUN.EXE", b"MZ")):
    path = os.path.join(source, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
image = os.path.join(work, "seed.iso")
subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3", "--norock", "-no-pad", "-o", image,
                source], check=True, capture_output=True)
open(out, "wb").write(b"\0" + open(image, "rb").read()[16 * 2048:])
