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


# GNU time runs a program as a child of its own, a small process, and tells
# its largest resident memory alone.
TIME = "/usr/bin/time"


def run(program, work, environment, alone=False):
    """The program's run, and its largest resident memory in MiB.  Unless
    `alone`, that is what the wait that reaps it tells, which takes in what
    this script held when it started the program, alike for every program
    it runs; `alone`, it is measured by GNU time."""
    env = dict(os.environ, **environment)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        command = [TIME, "-f", "%M", "-o", peak.name, program] if alone else [program]
        process = subprocess.Popen(command, stdout=out, stderr=err, cwd=work, env=env)
        try:
            _, status, usage = os.wait4(process.pid, 0)
        except BaseException:
            process.kill()
            raise
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        run = subprocess.CompletedProcess([program], process.returncode, out.read(), err.read())
        # GNU time's last line is the peak in KiB; one before it may say how the program ended.
        kib = int(peak.read().split()[-1]) if alone else usage.ru_maxrss
    return run, kib / 1024


def compare(native_program, translated_program, alone=False):
    """Runs both in a fresh folder; gives the differences found as lines
    (none when they print the same and end alike), the native and the
    translated run's largest resident memory in MiB (with `alone`, each
    program's own, as run() says), the number of lines and the translated
    run's standard error."""
    with tempfile.TemporaryDirectory() as work:
        native, native_mib = run(native_program, work, {}, alone)
        translated, translated_mib = run(translated_program, work, {"RECOMP_HEADLESS": "1"}, alone)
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
    problems = []
    if lines != expected:
        problems.extend(difflib.unified_diff(expected, lines, "native", "translated"))
    if not expected:
        problems.append("the native program printed nothing\n")
    if code != native.returncode or translated.returncode != native.returncode:
        problems.append(f"native exit code {native.returncode}; translated printed {code} and exited with "
                        f"{translated.returncode}\n")
    return problems, native_mib, translated_mib, len(expected), translated.stderr.decode("latin-1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--translated", required=True)
    parser.add_argument("--max-extra-rss-mib", type=float)
    args = parser.parse_args()

    problems, native_mib, translated_mib, count, stderr = compare(args.native, args.translated)
    if args.max_extra_rss_mib is not None and translated_mib - native_mib >= args.max_extra_rss_mib:
        problems.append(f"translated, the program's resident memory reached {translated_mib:.1f} MiB, natively "
                        f"{native_mib:.1f} MiB: not less than {args.max_extra_rss_mib:g} MiB more\n")
    if problems:
        sys.stdout.writelines(problems)
        sys.stdout.write(stderr)
        sys.exit(1)
    print(f"{count} lines alike; at most {native_mib:.1f} MiB resident natively, "
          f"{translated_mib:.1f} MiB translated")


if __name__ == "__main__":
    main()
