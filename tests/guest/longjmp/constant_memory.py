#!/usr/bin/env python3
"""Runs programs natively and translated (compare_run.compare), each pair
printing the same, and checks that the translated runs' largest resident
memory, each program's own as GNU time measures it, stays within
--max-growth-mib of the first pair's translated run: the first does the
least work, the others more of the same."""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus"))
from compare_run import compare  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pair", nargs=2, action="append", required=True, metavar=("NATIVE", "TRANSLATED"))
    parser.add_argument("--max-growth-mib", type=float, required=True)
    args = parser.parse_args()

    failed = False
    baseline = None
    for native, translated in args.pair:
        problems, native_mib, translated_mib, count, stderr = compare(native, translated, alone=True)
        name = os.path.basename(translated)
        if baseline is None:
            baseline = translated_mib
        elif translated_mib - baseline >= args.max_growth_mib:
            problems.append(f"its resident memory reached {translated_mib:.1f} MiB, {translated_mib - baseline:.1f} "
                            f"MiB more than the first run's {baseline:.1f} MiB: not less than "
                            f"{args.max_growth_mib:g} MiB more\n")
        print(f"{name}: {count} lines; at most {native_mib:.1f} MiB resident natively, "
              f"{translated_mib:.1f} MiB translated")
        if problems:
            sys.stdout.writelines(problems)
            sys.stdout.write(stderr)
            failed = True
    sys.exit(1 if failed else 0)


main()
