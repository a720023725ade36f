#!/usr/bin/env python3
"""Translates LE programs as they are and with the virtual size of their
object 1 raised far past the bytes the file holds for it, so that the
loader adds megabytes of zero fill to their code.  The zero fill is no code:
both translations must give the same files, the enlarged one without more
resident memory, and the translator names the object where code runs into
the fill (--runs-past), and says nothing of it elsewhere.  A translation
whose resident memory passes --most-mib is ended and fails."""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def translate(translator, program, out, most_mib):
    """The translator's run on the program into the folder `out`: its exit
    code, what it printed, its largest resident memory in MiB and its time.
    A watch on its resident memory ends a run without bounds here rather
    than let it take the machine's memory."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    started = time.monotonic()
    with tempfile.TemporaryFile() as printed:
        process = subprocess.Popen([translator, "--input", program, "--load-base", "0x1000000", "--name", "m",
                                    "--namespace", "m", "--out", out, "--shards", "2"],
                                   stdout=printed, stderr=subprocess.STDOUT)
        ended = threading.Event()
        passed = []

        def watch():
            while not ended.wait(0.05):
                if resident_kib(process.pid) > most_mib * 1024 and not ended.is_set():
                    passed.append(True)
                    process.kill()
                    return

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
        finally:
            ended.set()
            watcher.join()
        printed.seek(0)
        text = printed.read().decode("latin-1")
    if passed:
        text += f"(ended: its resident memory passed {most_mib:g} MiB)\n"
    return process.returncode, text, usage.ru_maxrss / 1024, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--translator", required=True)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--runs-past", action="append", default=[], help="a program whose code runs off its end")
    parser.add_argument("--object-size", type=lambda t: int(t, 0), required=True)
    parser.add_argument("--most-mib", type=float, required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    failed = False
    for program in args.program + args.runs_past:
        name = os.path.basename(program)
        with open(program, "rb") as f:
            original = f.read()
        data = bytearray(original)
        le = int.from_bytes(data[0x3C:0x40], "little")
        object_table = le + int.from_bytes(data[le + 0x40:le + 0x44], "little")
        size = int.from_bytes(data[object_table:object_table + 4], "little")
        data[object_table:object_table + 4] = args.object_size.to_bytes(4, "little")
        enlarged_dir = os.path.join(args.work, "enlarged")
        os.makedirs(enlarged_dir, exist_ok=True)
        enlarged = os.path.join(enlarged_dir, name)  # the same name: the same banner in the files
        with open(enlarged, "wb") as f:
            f.write(data)

        # Each file's SHA-256 is in the translation; the rest must be alike.
        digests = [hashlib.sha256(bytes(d)).hexdigest() for d in (original, data)]
        runs = {}
        ran = True
        for way, path in (("as built", program), ("enlarged", enlarged)):
            out = os.path.join(args.work, name + "." + way.replace(" ", "_"))
            code, text, mib, seconds = translate(args.translator, path, out, args.most_mib)
            runs[way] = (out, text, mib)
            print(f"{name}, {way} (object 1 of {size if way == 'as built' else args.object_size:#x} bytes): exit "
                  f"{code}, {mib:.1f} MiB resident at most, {seconds:.2f} s, "
                  f"{sum(os.path.getsize(os.path.join(out, f)) for f in os.listdir(out))} bytes written")
            if code != 0:
                print(f"  the translation failed:\n{text}")
                failed = True
                ran = False
        if not ran:
            continue
        (plain, plain_text, plain_mib), (big, big_text, big_mib) = runs["as built"], runs["enlarged"]
        files = (sorted(os.listdir(plain)), sorted(os.listdir(big)))
        if files[0] != files[1]:
            print(f"  the translations write different files: {files[0]} and {files[1]}")
            failed = True
        for f in set(files[0]) & set(files[1]):
            texts = []
            for folder, digest in ((plain, digests[0]), (big, digests[1])):
                with open(os.path.join(folder, f), "rb") as written:
                    texts.append(written.read().replace(digest.encode(), b"SHA-256"))
            if texts[0] != texts[1]:
                print(f"  the translations differ in {f}")
                failed = True
        if big_mib - plain_mib >= 16:
            print(f"  the enlarged object took {big_mib - plain_mib:.1f} MiB more resident memory")
            failed = True
        message = f"{name}: the code of object 1 runs past the bytes the file holds for it"
        if "runs past" in plain_text:
            print(f"  the program as built is said to run past its bytes:\n{plain_text}")
            failed = True
        if (message in big_text) != (program in args.runs_past):
            print(f"  expected {'a' if program in args.runs_past else 'no'} line naming object 1:\n{big_text}")
            failed = True
    sys.exit(1 if failed else 0)


main()
