"""Measuring the runtime's sound recordings (and making test sound) with
sox."""

import re
import subprocess

from guest_run import fail


def run_tool(command):
    """What a tool that must succeed printed, stdout then stderr."""
    result = subprocess.run(command, capture_output=True)
    if result.returncode != 0:
        fail(f"{command[0]} failed: {result.stderr.decode(errors='replace')}")
    return result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def measure(wav, start, seconds, channel):
    """(RMS level, peak, rough frequency) of one channel of the recording's
    window.  The frequency is measured below 4 kHz: the steps of a held
    22,050 Hz source would raise sox's estimate."""
    def stat(*effects):
        return run_tool(["sox", wav, "-n", "trim", f"{start}", f"{seconds}", "remix", str(channel), *effects, "stat"])
    plain = stat()
    rms = float(re.search(r"RMS\s+amplitude:\s+([-\d.]+)", plain).group(1))
    peak = float(re.search(r"Maximum amplitude:\s+([-\d.]+)", plain).group(1))
    frequency = float(re.search(r"Rough\s+frequency:\s+([-\d.]+)", stat("sinc", "-4000")).group(1))
    return rms, peak, frequency
