#!/usr/bin/env python3
"""Runs the translated sound test programs with a script that starts their
phases and records each one, then checks the transcript and measures the
recordings with sox.  Each case is one ctest test:

  dsound     DSPLAY.EXE headless: pitch (440, 880 Hz), the RMS ratio at
             -6 dB, the silent side of a hard pan, silence from the 8-bit and
             primary buffers, a steady level from the stream
  winmm      MMPLAY.EXE headless, with a disc image in its folder: the MIDI
             stream's recording is not silent, CD track 2 played through MCI
             is heard at its pitch and level
  *-xvfb     the same in a window on an X server of its own
"""

import argparse
import os
import struct
import subprocess
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import environment, fail, game_folder  # noqa: E402
from recording import measure, run_tool  # noqa: E402

PROGRAMS = {"dsound": "DSPLAY.EXE", "winmm": "MMPLAY.EXE"}
TRANSCRIPTS = {"dsound": "dsplay.txt", "winmm": "mmplay.txt"}

# Each phase is recorded for 0.8 s of the 2 s it lasts: mixed time falls
# behind the clock when the machine stalls for more than a quarter of a
# second (a loaded machine may lose a second in a phase), and a recording
# must end before the next one starts.
DSOUND_PHASES = ["tone", "quiet", "pan", "high", "byte", "primary"]
STREAM_SECONDS = 2.8
DSOUND_SCRIPT = " ".join(f"record:{name},0.8 wait:2 poke:7000,{i + 1}" for i, name in enumerate(DSOUND_PHASES)) + \
    f" record:stream,{STREAM_SECONDS} wait:{STREAM_SECONDS + 1.2} poke:7000,7 wait:5"
WINMM_SCRIPT = "record:midi,0.6 wait:1.5 poke:7000,1 record:cd,1 wait:3 poke:7000,2 wait:5"
# A recording starts in the pump that starts the phase, and that pump's
# block, up to a quarter of a second of mixed time, still holds the phase
# before.
SETTLED = 0.3

# The programs' tones are sines of amplitude 0.5: RMS 0.5 / sqrt(2).
TONE_RMS = 0.5 / 2**0.5
CD_PITCH = 500
CD_SECONDS = 1.2


def near(what, got, wanted, tolerance):
    if abs(got - wanted) > wanted * tolerance:
        fail(f"{what}: {got:.4f}, not {wanted:.4f} within {tolerance:.0%}")
    print(f"{what}: {got:.4f} (wanted {wanted:.4f})")


def silent(what, wav, start, seconds):
    for channel in (1, 2):
        _, peak, _ = measure(wav, start, seconds, channel)
        if peak > 1e-4:
            fail(f"{what}, channel {channel}, isn't silent: peak {peak}")
    print(f"{what}: silent")


def sound_starts(wav):
    """Seconds into the recording of its first sample above 1% of full scale."""
    with wave.open(wav) as w:
        frames = w.readframes(w.getnframes())
    samples = struct.unpack(f"<{len(frames) // 2}h", frames)
    loud = next((i for i, v in enumerate(samples) if abs(v) > 327), None)
    if loud is None:
        fail(f"{wav} is silent")
    return loud // 2 / 44100


def check_dsound(out):
    wav = {name: os.path.join(out, f"{name}.wav") for name in DSOUND_PHASES + ["stream"]}
    window = (SETTLED, 0.45)
    levels = {}
    for name, pitch in (("tone", 440), ("quiet", 440), ("high", 880)):
        for channel in (1, 2):
            rms, _, frequency = measure(wav[name], *window, channel)
            near(f"{name} pitch, channel {channel}", frequency, pitch, 0.03)
            levels[name, channel] = rms
    for channel in (1, 2):
        near(f"tone level, channel {channel}", levels["tone", channel], TONE_RMS, 0.03)
        near(f"-6 dB against full, channel {channel}", levels["quiet", channel] / levels["tone", channel],
             10 ** (-600 / 2000), 0.02)
        near(f"doubled frequency's level, channel {channel}", levels["high", channel], TONE_RMS, 0.03)
    rms, _, frequency = measure(wav["pan"], *window, 1)
    near("panned tone's left side", rms, TONE_RMS, 0.03)
    near("panned tone's pitch", frequency, 440, 0.03)
    _, peak, _ = measure(wav["pan"], *window, 2)
    if peak > 1e-4:
        fail(f"the right side of the hard pan isn't silent: peak {peak}")
    print("the right side of the hard pan: silent")
    silent("the unwritten 8-bit buffer", wav["byte"], *window)
    silent("the primary buffer", wav["primary"], *window)
    # The stream is heard from its second lap on, once the program has
    # started it: how much mixed time that takes depends on how the machine
    # ran the program, so the measuring starts where the tone does.
    heard = sound_starts(wav["stream"])
    start, step = heard + 0.05, 0.3
    if start + 4 * step > STREAM_SECONDS - 0.1:
        fail(f"the stream is heard only from {heard:.2f} s of its recording on")
    while start + step <= STREAM_SECONDS - 0.1:
        for channel in (1, 2):
            rms, _, frequency = measure(wav["stream"], start, step, channel)
            near(f"stream at {start:.1f} s, channel {channel}", rms, TONE_RMS, 0.03)
            near(f"stream's pitch at {start:.1f} s, channel {channel}", frequency, 660, 0.03)
        start += step


def check_winmm(out):
    midi, cd = os.path.join(out, "midi.wav"), os.path.join(out, "cd.wav")
    for channel in (1, 2):
        rms, peak, _ = measure(midi, 0, 0.6, channel)
        if rms < 0.002 or peak < 0.01:
            fail(f"the MIDI stream's recording is silent on channel {channel}: RMS {rms}, peak {peak}")
        print(f"MIDI stream, channel {channel}: RMS {rms:.4f}, peak {peak:.4f}")
        rms, _, frequency = measure(cd, SETTLED, 0.6, channel)
        near(f"CD track 2's pitch, channel {channel}", frequency, CD_PITCH, 0.03)
        near(f"CD track 2's level, channel {channel}", rms, TONE_RMS * 0.7, 0.03)


def make_disc(game, work):
    """A cue sheet and its data file in the game folder: a data track and
    audio track 2, a sox tone at 44,100 Hz."""
    raw = os.path.join(work, "tone.raw")
    run_tool(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", raw, "synth", str(CD_SECONDS),
              "sine", str(CD_PITCH), "vol", "0.5"])
    audio = open(raw, "rb").read()
    data = b"\0" * 2352 * 16
    open(os.path.join(game, "disc.bin"), "wb").write(data + audio)
    sector = len(data) // 2352
    cue = ('FILE "disc.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
           f"  TRACK 02 AUDIO\r\n    INDEX 01 00:00:{sector:02}\r\n")
    open(os.path.join(game, "disc.cue"), "w").write(cue)


def transcript(output):
    """The program's lines from its "begin" line on, without the script's
    poke and recording lines, which fall wherever the script runs, and the
    window's OpenGL line."""
    start = output.find("begin ")
    lines = output[start:].splitlines() if start >= 0 else []
    return "".join(line + "\n" for line in lines if not line.startswith(("poke ", "sound saved as ", "OpenGL ")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    for name in ("runner", "program", "expected", "work"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--window", action="store_true")
    args = parser.parse_args()
    kind = args.case.split("-")[0]
    name = PROGRAMS[kind]

    work = os.path.abspath(args.work)
    game, out = game_folder(work, args.program, name), os.path.join(work, "out")
    os.makedirs(out)
    if kind == "winmm":
        make_disc(game, work)

    env = environment(RECOMP_OUT=out, RECOMP_SCRIPT=DSOUND_SCRIPT if kind == "dsound" else WINMM_SCRIPT)
    command = [os.path.abspath(args.runner), game]
    if args.window:
        env.update(RECOMP_SCALE="2", LIBGL_ALWAYS_SOFTWARE="1", LP_NUM_THREADS="2")
    else:
        env.update(RECOMP_HEADLESS="1")
    result = subprocess.run(command, cwd=work, env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    output = result.stdout.decode("utf-8", "replace")
    print(output)
    print(result.stderr.decode("utf-8", "replace"), file=sys.stderr)
    if result.returncode != 0:
        fail(f"{name} ended with exit code {result.returncode}")
    with open(os.path.join(args.expected, TRANSCRIPTS[kind]), encoding="utf-8") as f:
        wanted = f.read()
    got = transcript(output)
    if got != wanted:
        import difflib
        diff = difflib.unified_diff(wanted.splitlines(), got.splitlines(), "expected", "translated", lineterm="")
        fail(f"{name}: the transcript differs:\n" + "\n".join(diff))
    if kind == "dsound":
        check_dsound(out)
    else:
        check_winmm(out)
    print(f"{args.case}: as expected")


main()
