#!/usr/bin/env python3
"""Runs a corpus program natively and translated (headless, in the runtime)
and checks that both print the same and end with the same code.  The
runtime's own lines (what it loaded, the exit) are taken out of the
translated run's output first.  With --max-extra-rss-mib, the translated
run's largest resident memory may exceed the native run's by less than that
many MiB."""

import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile

RUNTIME_LINES = [re.compile(r"^\d+ modules loaded, \d+ functions, \d+ imports for the runtime$")]
EXIT_LINE = re.compile(r"^the game exited with code (\d+)$")


def run(program, work, environment):
    """The program's run, and its largest resident memory in MiB, which only
    the wait that reaps it can tell.  That takes in what this script held
    when it started the program, alike for every program it runs."""
    env = dict(os.environ, **environment)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([program], stdout=out, stderr=err, cwd=work, env=env)
        try:
            _, status, usage = os.wait4(process.pid, 0)
        except BaseException:
            process.kill()
            raise
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        run = subprocess.CompletedProcess([program], process.returncode, out.read(), err.read())
    return run, usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--translated", required=True)
    parser.add_argument("--max-extra-rss-mib", type=float)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        native, native_mib = run(args.native, work, {})
        translated, translated_mib = run(args.translated, work, {"RECOMP_HEADLESS": "1"})
    lines, code = [], None
    for line in translated.stdout.decode("latin-1").splitlines(keepends=True):
        bare = line.rstrip("\n")
        if any(p.match(bare) for p in RUNTIME_LINES):
            continue
        exit_line = EXIT_LINE.match(bare)
        if exit_line:
            code = int(exit_line.group(1))
            continue
        lines.append(line)
    expected = native.stdout.decode("latin-1").splitlines(keepends=True)
    failed = False
    if lines != expected:
        sys.stdout.writelines(difflib.unified_diff(expected, lines, "native", "translated"))
        failed = True
    if not expected:
        print("the native program printed nothing")
        failed = True
    if code != native.returncode or translated.returncode != native.returncode:
        print(f"native exit code {native.returncode}; translated printed {code} and exited with "
              f"{translated.returncode}")
        failed = True
    if args.max_extra_rss_mib is not None and translated_mib - native_mib >= args.max_extra_rss_mib:
        print(f"translated, the program's resident memory reached {translated_mib:.1f} MiB, natively "
              f"{native_mib:.1f} MiB: not less than {args.max_extra_rss_mib:g} MiB more")
        failed = True
    if failed:
        sys.stdout.write(translated.stderr.decode("latin-1"))
        sys.exit(1)
    print(f"{len(expected)} lines alike; at most {native_mib:.1f} MiB resident natively, "
          f"{translated_mib:.1f} MiB translated")


main()
