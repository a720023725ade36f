"""What the guest programs' check scripts share: failing a check, and
finding the lines a run must print, in order, among all it printed."""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from guest_run import fail  # noqa: E402,F401


def check_lines(output, wanted_lines):
    """Each wanted line must follow the one before it in the output; a line
    beginning with "re:" is a regular expression for the whole line."""
    lines = output.splitlines()
    at = 0
    for wanted in wanted_lines:
        pattern = re.compile(wanted[3:] if wanted.startswith("re:") else re.escape(wanted))
        while at < len(lines) and not pattern.fullmatch(lines[at]):
            at += 1
        if at == len(lines):
            fail(f"missing, or out of order: {wanted}")
        at += 1
