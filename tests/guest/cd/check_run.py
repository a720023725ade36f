#!/usr/bin/env python3
"""Runs the translated CD test program headless from a disc it makes here:
an xorriso ISO 9660 image of the program and its files, wrapped in raw
sectors of one layout, with audio tracks of sox tones of distinct pitch and
a cue sheet; or a game folder with Ogg Vorbis track files.  Checks the
unpacking and its progress, the CD music lines, the program's transcript
against the values the track layout gives, and the recording measured with
sox: each track's pitch in its window at 0.7 x volume x source, silence
after the stop."""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from transcript import check_lines, fail  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_run import WINDOWS_PROGRAM, environment, program_join, program_real_path  # noqa: E402
from recording import measure, run_tool  # noqa: E402

SECTOR = 2352
TRACK_SECTORS = 180  # 2.4 seconds of audio a track
TRACK_SECONDS = TRACK_SECTORS / 75
# Tracks 2, 3 and 4 of the disc: (left, right) pitch in Hz.
PITCHES = {2: (300, 300), 3: (600, 600), 4: (1200, 1200)}
STEREO_PITCHES = {2: (300, 450), 3: (600, 900), 4: (1200, 800)}
SOURCE_LEVEL = 0.5
# The program sets output channel 0 to 0x80 of 0xFF.
VOLUME = 0x80 * 257 / 65535
# Tracks 1 to 4 and the lead-out of the runner's descriptor.
DESCRIPTOR_TABLE = [0, 1000, 2000, 3000, 4000]
RECORD_SECONDS = 8.5
# The second before track 3 that some discs hold in their files (INDEX 00):
# a play from track 2 through track 3 plays it between them.
PREGAP_SECTORS = 75
PREGAP_SECONDS = PREGAP_SECTORS / 75
PREGAP_PITCH = 450
NOTE = b"a note from the disc"


def script(record_seconds):
    # The run ends well after the recording's length: mixed time falls behind
    # the clock when the machine stalls, and a loaded machine may lose seconds.
    return f"record:cd,{record_seconds} poke:7000,1 wait:{record_seconds + 10} quit"


def make_source(folder, program):
    """The disc's files: the program below its disc folder, INIT.CFG with
    MIDI music, nested folders, and a file larger than the unpacking's
    pieces."""
    def put(relative, data):
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "wb").write(data)

    put("README.TXT", b"the CD test disc\r\n")
    put("CDGAME/CDTEST.EXE", open(program, "rb").read())
    put("CDGAME/INIT.CFG", b"VIDEO=VGA\r\nmusic=midi\r\n")
    put("CDGAME/DATA/DEEP/NOTE.TXT", NOTE)
    put("CDGAME/DATA/LEVELS/ONE/L1.DAT", b"level one")
    put("CDGAME/DATA/LEVELS/TWO/L2.DAT", b"level two")
    put("CDGAME/DATA/BIG.DAT", random.Random(5).randbytes(9 << 20))


def make_iso(source, image):
    run_tool(["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3", "--norock", "-allow-lowercase", "-o", image,
              source])
    return open(image, "rb").read()


def wrap(plain, sector_size, data_offset):
    """2048-byte sectors in raw sectors: sync and header for 2352, user data
    at the offset, filler after it."""
    out = bytearray()
    for at in range(0, len(plain), 2048):
        sector = bytearray(b"\x55" * sector_size)
        if sector_size == 2352:
            sector[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
            sector[15] = 1 if data_offset == 16 else 2
        sector[data_offset:data_offset + 2048] = plain[at:at + 2048].ljust(2048, b"\0")
        out += sector
    return bytes(out)


def tone(work, name, pitches, sectors):
    """A 16-bit stereo tone at 44,100 Hz as raw CD sectors."""
    raw = os.path.join(work, f"{name}.raw")
    left, right = pitches
    run_tool(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", raw, "synth",
              str(sectors / 75), "sine", str(left), "sine", str(right), "vol", str(SOURCE_LEVEL)])
    data = open(raw, "rb").read()
    if len(data) != sectors * SECTOR:
        fail(f"sox made {len(data)} bytes for {name}")
    return data


def audio_track(work, track):
    """2.4 seconds of a track's tone."""
    return tone(work, f"tone{track}", PITCHES[track], TRACK_SECTORS)


def msf(sector):
    return f"{sector // 4500:02}:{sector // 75 % 60:02}:{sector % 75:02}"


def make_disc(work, kind, program):
    """The disc of a run: (path to start from, track table or None, whether
    CD audio plays, the file holding the first audio track)."""
    source = os.path.join(work, "source")
    make_source(source, program)
    discs = os.path.join(work, "discs")
    os.makedirs(discs)
    plain = make_iso(source, os.path.join(work, "data.iso"))
    data_sectors = len(plain) // 2048
    tracks = {t: audio_track(work, t) for t in (2, 3, 4)}
    table = [0] + [data_sectors + TRACK_SECTORS * i for i in range(4)]

    def write(name, data):
        open(os.path.join(discs, name), "wb").write(data)
        return os.path.join(discs, name)

    if kind in ("one_bin", "second_start"):
        write("disc.bin", wrap(plain, 2352, 16) + tracks[2] + tracks[3] + tracks[4])
        cue = 'FILE "disc.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
        for t in (2, 3, 4):
            cue += f"  TRACK {t:02} AUDIO\r\n    INDEX 01 {msf(table[t - 1])}\r\n"
        return write("disc.cue", cue.encode()), table, True, os.path.join(discs, "disc.bin")
    if kind in ("bin_per_track", "mode2_2336"):
        raw2336 = kind == "mode2_2336"
        names = {t: f"track{t:02}.bin" if raw2336 else f"Disc (Track {t:02}).bin" for t in (1, 2, 3, 4)}
        write(names[1], wrap(plain, 2336, 8) if raw2336 else wrap(plain, 2352, 24))
        cue = f'FILE "{names[1]}" BINARY\n  TRACK 01 {"MODE2/2336" if raw2336 else "MODE2/2352"}\n'
        cue += "    INDEX 01 00:00:00\n"
        for t in (2, 3, 4):
            write(names[t], tracks[t])
            cue += f'FILE "{names[t]}" BINARY\n  TRACK {t:02} AUDIO\n    INDEX 01 00:00:00\n'
        if raw2336:
            # Started by the data file: its cue sheet lies beside it.
            write("track01.cue", cue.encode())
            return os.path.join(discs, names[1]), table, True, os.path.join(discs, names[2])
        return write("Disc.cue", cue.encode()), table, True, os.path.join(discs, names[2])
    if kind == "pregap_bom":
        # One file per track, the two seconds before track 2 in no file (a
        # PREGAP line) and a byte-order mark first, in the CR LF lines and
        # indents of Windows ripping tools.
        table = [0] + [data_sectors + 150 + TRACK_SECTORS * i for i in range(4)]
        names = {t: f"Skyrend (Track {t}).bin" for t in (1, 2, 3, 4)}
        write(names[1], wrap(plain, 2352, 16))
        cue = f'\ufeffFILE "{names[1]}" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
        for t in (2, 3, 4):
            write(names[t], tracks[t])
            cue += f'FILE "{names[t]}" BINARY\r\n  TRACK {t:02} AUDIO\r\n'
            if t == 2:
                cue += "    PREGAP 00:02:00\r\n"
            cue += "    INDEX 01 00:00:00\r\n"
        return write("Skyrend.cue", cue.encode()), table, True, os.path.join(discs, names[2])
    if kind in ("upper_case", "linked"):
        # Copied from Windows: names in capitals, and the sheet naming its
        # file in the case it was written in.
        write("DISC.BIN", wrap(plain, 2352, 16) + tracks[2] + tracks[3] + tracks[4])
        cue = 'FILE "Disc.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
        for t in (2, 3, 4):
            cue += f"  TRACK {t:02} AUDIO\r\n    INDEX 01 {msf(table[t - 1])}\r\n"
        write("DISC.CUE", cue.encode())
        start = os.path.join(discs, "DISC.BIN")
        if kind == "linked":
            # Started through a link in another folder: what it links to
            # decides, and the sheet lies beside that.
            links = os.path.join(work, "links")
            os.makedirs(links)
            linked = os.path.join(links, "skyrend.bin")
            if WINDOWS_PROGRAM:
                # Under Wine a Windows program sees a Linux link as a plain
                # file, and Wine's CreateSymbolicLinkW makes none.
                print("note: a program under Wine sees no symbolic link: started from the image itself")
            else:
                try:
                    os.symlink(os.path.join(discs, "DISC.BIN"), linked)
                    start = linked
                except OSError as e:
                    # Windows makes links only with a privilege or developer mode.
                    print(f"note: no symbolic link can be made here ({e}): started from the image itself")
        return start, table, True, os.path.join(discs, "DISC.BIN")
    if kind in ("index0_one_bin", "index0_bin_per_track"):
        # A second before track 3 in the files (INDEX 00), of a tone of its
        # own: played between tracks 2 and 3 by a play through both.
        pregap = tone(work, "pregap", (PREGAP_PITCH, PREGAP_PITCH), PREGAP_SECTORS)
        table = [0, data_sectors, data_sectors + TRACK_SECTORS + PREGAP_SECTORS,
                 data_sectors + 2 * TRACK_SECTORS + PREGAP_SECTORS, data_sectors + 3 * TRACK_SECTORS + PREGAP_SECTORS]
        if kind == "index0_one_bin":
            write("disc.bin", wrap(plain, 2352, 16) + tracks[2] + pregap + tracks[3] + tracks[4])
            cue = ('FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
                   f"  TRACK 02 AUDIO\n    INDEX 01 {msf(table[1])}\n"
                   f"  TRACK 03 AUDIO\n    INDEX 00 {msf(table[1] + TRACK_SECTORS)}\n    INDEX 01 {msf(table[2])}\n"
                   f"  TRACK 04 AUDIO\n    INDEX 01 {msf(table[3])}\n")
            return write("disc.cue", cue.encode()), table, True, os.path.join(discs, "disc.bin")
        write("track01.bin", wrap(plain, 2352, 16))
        cue = 'FILE "track01.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'
        for t in (2, 3, 4):
            write(f"track{t:02}.bin", (pregap if t == 3 else b"") + tracks[t])
            cue += f'FILE "track{t:02}.bin" BINARY\n  TRACK {t:02} AUDIO\n'
            cue += f"    INDEX 00 00:00:00\n    INDEX 01 {msf(PREGAP_SECTORS)}\n" if t == 3 else "    INDEX 01 00:00:00\n"
        return write("disc.cue", cue.encode()), table, True, os.path.join(discs, "track02.bin")
    if kind == "quoted_folder":
        # The image in a folder whose name holds double quotes and blanks.
        folder = os.path.join(discs, 'Skyrend "Gold" CD')
        os.makedirs(folder)
        open(os.path.join(folder, "DISC.BIN"), "wb").write(wrap(plain, 2352, 16) + tracks[2] + tracks[3] + tracks[4])
        cue = 'FILE "DISC.BIN" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
        for t in (2, 3, 4):
            cue += f"  TRACK {t:02} AUDIO\r\n    INDEX 01 {msf(table[t - 1])}\r\n"
        open(os.path.join(folder, "DISC.CUE"), "wb").write(cue.encode())
        return os.path.join(folder, "DISC.CUE"), table, True, os.path.join(folder, "DISC.BIN")
    if kind in ("img_ccd", "img_ccd_upper"):
        # No cue sheet: the tracks as the CCD lists them, as CloneCD writes
        # it (the lead-in's entries, then a section a track).
        names = ("DISC.IMG", "DISC.CCD", "DISC.SUB") if kind == "img_ccd_upper" else ("disc.img", "disc.ccd", None)
        img = write(names[0], wrap(plain, 2352, 16) + tracks[2] + tracks[3] + tracks[4])
        if names[2]:
            write(names[2], bytes(96 * (len(plain) // 2048)))
        ccd = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=7\r\nSessions=1\r\nDataTracksScrambled=0\r\n"
        ccd += "CDTextLength=0\r\n[Session 1]\r\nPreGapMode=1\r\nPreGapSubC=0\r\n"
        entries = [(0xA0, 0x04, 1 * 4500 - 150), (0xA1, 0x00, 4 * 4500 - 150), (0xA2, 0x00, table[4])]
        entries += [(t, 0x04 if t == 1 else 0x00, table[t - 1]) for t in (1, 2, 3, 4)]
        for n, (point, control, lba) in enumerate(entries):
            v = lba + 150
            ccd += (f"[Entry {n}]\r\nSession=1\r\nPoint={point:#04x}\r\nADR=0x01\r\nControl={control:#04x}\r\n"
                    f"TrackNo=0\r\nAMin=0\r\nASec=0\r\nAFrame=0\r\nALBA=-150\r\nZero=0\r\nPMin={v // 4500}\r\n"
                    f"PSec={v // 75 % 60}\r\nPFrame={v % 75}\r\nPLBA={lba}\r\n")
        for t in (1, 2, 3, 4):
            ccd += f"[TRACK {t}]\r\nMODE={1 if t == 1 else 0}\r\nINDEX 1={table[t - 1]}\r\n"
        return write(names[1], ccd.encode()), table, True, img
    if kind == "mdf":
        return write("disc.mdf", plain), None, False, None
    fail(f"no disc of the kind {kind}")


def make_track_folder(work, kind, program):
    """A game folder with the program's files and Ogg Vorbis tracks 2 to 4:
    22,050 Hz mono, or 48,000 Hz stereo with another pitch on each side."""
    game = os.path.join(work, "tracks")
    make_source(game, program)
    music = os.path.join(game, "music")
    os.makedirs(music)
    stereo = kind == "ogg_stereo"
    for t in (2, 3, 4):
        wav = os.path.join(work, f"track{t}.wav")
        if stereo:
            left, right = STEREO_PITCHES[t]
            synth = ["-r", "48000", "-c", "2", "-b", "16", wav, "synth", str(TRACK_SECONDS), "sine", str(left), "sine",
                     str(right)]
        else:
            synth = ["-r", "22050", "-c", "1", "-b", "16", wav, "synth", str(TRACK_SECONDS), "sine",
                     str(PITCHES[t][0])]
        run_tool(["sox", "-n"] + synth + ["vol", str(SOURCE_LEVEL)])
        # One name in capitals, one in small letters: found ignoring case.
        name = f"TRACK{t:02}.OGG" if t % 2 else f"track{t:02}.ogg"
        run_tool(["oggenc", "-Q", "-o", os.path.join(music, name), wav])
    return game


def red_book(sector):
    v = sector + 150
    return (v // 4500) << 16 | (v // 75 % 60) << 8 | v % 75


def expected_transcript(table, track_files, plays):
    """The program's lines, and the runtime's lines about what MSCDEX
    doesn't answer, in order."""
    n = len(table) - 1 if table else max(track_files, 1)

    def start(t):
        if not table:
            return (t - 1) * 45000
        return table[t - 1] if t - 1 < len(table) else table[-1]

    leadout = start(n + 1)
    flags = 0x210 if table or track_files else 0xA10
    size = table[-1] if table else max(track_files, 1) * 45000
    lines = []
    for road in ("", "dpmi "):
        lines += [
            f"{road}install drives 0001 first 0003",
            f"{road}check D: ffff adad",
            f"{road}check C: 0000",
            f"{road}version 0217",
            f"{road}letters 03",
            f"{road}head 00 00000000 status 0100",
            f"{road}channels 00ff01ff02ff03ff status 0100",
            f"{road}device {flags:08x} status 0100",
            f"{road}sector size 0800 status 0100",
            f"{road}volume size {size:08x} status 0100",
            f"{road}media 01 status 0100",
            f"{road}disk 01 {n:02x} {red_book(leadout):08x} status 0100",
        ]
        for t in range(0, n + 2):
            lines.append(f"{road}track {t:02x} {red_book(start(max(t, 1))):08x} {0x40 if t <= 1 else 0:02x} status 0100")
        lines += [
            f"{road}q channel 00 01 01 status 0100",
            f"{road}audio status 0000 status 0100",
            "  MSCDEX read of control block 0x2 isn't answered",
            f"{road}block 2 status 0100",
            "  MSCDEX request 134 isn't answered",
            f"{road}request 134 status 8003",
        ]
    busy = "0300" if plays else "0100"
    lines += [
        "from D: " + NOTE.decode(),
        "volume status 0100",
        f"play from {start(2)} for {start(4) - start(2)} status {busy}",
        "played",
        f"play red book {red_book(start(4)):06x} for {leadout - start(4)} status {busy}",
        "played",
        "stop status 0100",
        "done",
    ]
    return lines


def recording_segments(disc, pitches):
    """What the recording holds, in order: (seconds, (left, right) pitch),
    tracks 2 and 3 (the HSG run, with track 3's pregap between them where
    the disc has one), then 4 (the Red Book run)."""
    segments = [(TRACK_SECONDS, pitches[2])]
    if disc.startswith("index0_"):
        segments.append((PREGAP_SECONDS, (PREGAP_PITCH, PREGAP_PITCH)))
    return segments + [(TRACK_SECONDS, pitches[3]), (TRACK_SECONDS, pitches[4])]


def check_recording(wav, segments, record_seconds):
    """Each segment's pitch in its window, then silence."""
    # A sine's RMS level is its amplitude over the square root of 2.
    level = SOURCE_LEVEL * 0.7 * VOLUME / 2**0.5
    begin = 0
    for seconds, pitch in segments:
        # Apart from the ends, where a run's start and the next may lag.
        margin = min(0.4, seconds / 4)
        for channel in (1, 2):
            rms, _, frequency = measure(wav, begin + margin, seconds - 2 * margin, channel)
            wanted = pitch[channel - 1]
            if abs(frequency - wanted) > wanted * 0.05:
                fail(f"{begin:.1f} s to {begin + seconds:.1f} s, channel {channel}: {frequency} Hz, not {wanted} Hz")
            if abs(rms - level) > level * 0.05:
                fail(f"{begin:.1f} s to {begin + seconds:.1f} s, channel {channel}: RMS level {rms:.4f}, "
                     f"not {level:.4f}")
        begin += seconds
    for channel in (1, 2):
        _, peak, _ = measure(wav, begin + 0.5, record_seconds - begin - 0.6, channel)
        if peak > 1e-4:
            fail(f"channel {channel} isn't silent after the stop: peak {peak}")


def check_silent(wav, record_seconds):
    for channel in (1, 2):
        _, peak, _ = measure(wav, 0, record_seconds - 0.1, channel)
        if peak > 1e-4:
            fail(f"channel {channel} isn't silent: peak {peak}")


def run(runner, path, work, env):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    env = dict(env, RECOMP_OUT=out)
    result = subprocess.run([runner, path], env=env, capture_output=True, timeout=120)
    output = result.stdout.decode("utf-8", "replace")
    print(output)
    print(result.stderr.decode("utf-8", "replace"), file=sys.stderr)
    if result.returncode != 0:
        fail(f"exit code {result.returncode}")
    return output, os.path.join(out, "cd.wav")


def file_end_percents(source):
    """The unpacking's percent after each file, in the image's directory
    order (names sorted, each folder where its name falls)."""
    sizes = []

    def walk(folder):
        for name in sorted(os.listdir(folder)):
            full = os.path.join(folder, name)
            if os.path.isdir(full):
                walk(full)
            else:
                sizes.append(os.path.getsize(full))
    walk(source)
    total, done, percents = sum(sizes), 0, set()
    for size in sizes:
        done += size
        percents.add(done * 100 // total)
    return percents


def check_unpacking(output, path, game, init_cfg, music_file, source):
    wanted = [f"unpacking {path} into {game}"]
    check_lines(output, wanted)
    percents = [int(m) for m in re.findall(r"^(\d+)% unpacked$", output, re.M)]
    if not percents or percents[-1] != 100 or percents != sorted(set(percents)):
        fail(f"progress lines {percents}: not rising once per percent to 100")
    # The large file is counted within itself: some percent is reported
    # that no file ends at.
    if not set(percents) - file_end_percents(source) - {0}:
        fail(f"progress lines {percents}: only after whole files")
    if music_file:
        wanted = [f"CD music chosen in {init_cfg}", f"CD music from {program_real_path(music_file)}"]
        check_lines(output, wanted)
    elif "CD music" in output:
        fail("a disc without a cue sheet chose CD music")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--disc", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The program's folder, where the disc is unpacked, is the work folder.
    appimage = os.path.join(work, "CD_Test.AppImage")
    open(appimage, "wb").close()
    record_seconds = RECORD_SECONDS + (PREGAP_SECONDS if args.disc.startswith("index0_") else 0)
    env = environment(RECOMP_HEADLESS="1", RECOMP_SCRIPT=script(record_seconds), APPIMAGE=appimage)
    game = os.path.join(work, "game")
    init_cfg = os.path.join(game, "CDGAME", "INIT.CFG")

    if args.disc.startswith("ogg_"):
        folder = make_track_folder(work, args.disc, args.program)
        output, wav = run(args.runner, folder, work, env)
        if "unpacking" in output or "CD music" in output:
            fail("a game folder was unpacked or given CD music from a cue sheet")
        check_lines(output, expected_transcript(DESCRIPTOR_TABLE, 4, True))
        check_recording(wav, recording_segments(args.disc, STEREO_PITCHES if args.disc == "ogg_stereo" else PITCHES),
                        record_seconds)
        return

    path, table, plays, music_file = make_disc(work, args.disc, args.program)
    output, wav = run(args.runner, path, work, env)
    check_unpacking(output, path, program_join(work, "game"), program_join(work, "game", "CDGAME", "INIT.CFG"),
                    music_file, os.path.join(work, "source"))
    check_lines(output, expected_transcript(table or DESCRIPTOR_TABLE, 0, plays))
    if plays:
        check_recording(wav, recording_segments(args.disc, PITCHES), record_seconds)
        init = open(init_cfg, "rb").read()
        if b"MUSIC=CD_AUDIO\r\n" not in init or b"music=midi" in init:
            fail(f"INIT.CFG wasn't given CD music: {init!r}")
    else:
        check_silent(wav, record_seconds)

    if args.disc == "second_start":
        # The folder holds the disc's files: nothing is unpacked again and
        # INIT.CFG stays; disc.cue is written again.
        disc_cue = os.path.join(game, "disc.cue")
        old = os.stat(disc_cue).st_mtime_ns - 10**9
        os.utime(disc_cue, ns=(old, old))
        init_before = open(init_cfg, "rb").read(), os.stat(init_cfg).st_mtime_ns
        env.update(RECOMP_SCRIPT="quit")
        output, _ = run(args.runner, path, work, env)
        if "unpacking" in output or "% unpacked" in output or "CD music chosen" in output:
            fail("the second start unpacked again")
        check_lines(output, [f"CD music from {program_real_path(music_file)}"])
        if (open(init_cfg, "rb").read(), os.stat(init_cfg).st_mtime_ns) != init_before:
            fail("the second start changed INIT.CFG")
        if os.stat(disc_cue).st_mtime_ns == old:
            fail("the second start didn't write disc.cue")


if __name__ == "__main__":
    main()
