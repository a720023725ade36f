/* DSPLAY.EXE: DirectSound in phases that the script starts by writing the
   phase number to 0x7000, each caught by a recording:
     0 a looping 16-bit 440 Hz buffer          4 an unwritten 8-bit buffer
     1 its volume at -600                      5 a primary buffer played
     2 its pan hard to the left                6 a 660 Hz stream refilled through
     3 its frequency doubled (880 Hz)            wrapping Locks behind the cursor
   Phase 7 ends the program.  Between the phases it prints the buffers'
   answers. */
#include <dsound.h>

#include "../kernel32/k32.h"

#define PHASE (*(volatile DWORD*)0x7000)

static HWND main_window;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

/* sin and cos by their series: the program has no C library. */
static double series(double x, double term, int first) {
    double sum = 0;
    for (int n = first; n < 40; n += 2) {
        sum += term;
        term *= -x * x / ((n + 1) * (n + 2));
    }
    return sum;
}
static double sine(double x) { return series(x, x, 1); }
static double cosine(double x) { return series(x, 1, 0); }

/* A sine oscillator by its recurrence, at `pitch` Hz for `rate` frames a
   second, amplitude one half. */
struct oscillator {
    double k, y1, y2;
};
static void oscillator_start(struct oscillator* o, double pitch, double rate) {
    double w = 2 * 3.14159265358979323846 * pitch / rate;
    o->k = 2 * cosine(w);
    o->y1 = 0;
    o->y2 = -sine(w);
}
static short oscillator_next(struct oscillator* o) {
    double y = o->y1;
    o->y1 = o->k * o->y1 - o->y2;
    o->y2 = y;
    return (short)(y * 16384);
}

static void pump_until(DWORD phase) {
    MSG msg;
    while (PHASE < phase)
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

static LPDIRECTSOUNDBUFFER make_buffer(LPDIRECTSOUND sound, DWORD flags, DWORD bytes, WORD channels, WORD bits,
                                       DWORD rate) {
    WAVEFORMATEX format;
    DSBUFFERDESC desc;
    LPDIRECTSOUNDBUFFER buffer = 0;
    fill_bytes(&format, 0, sizeof format);
    fill_bytes(&desc, 0, sizeof desc);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = (WORD)(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = flags & DSBCAPS_PRIMARYBUFFER ? 0 : &format;
    put_line_hex("CreateSoundBuffer", (unsigned)IDirectSound_CreateSoundBuffer(sound, &desc, &buffer, 0));
    return buffer;
}

static void put_state(const char* label, LPDIRECTSOUNDBUFFER buffer) {
    DWORD status = 0xDDDD, frequency = 0xDDDD, play = 0xDDDD, write = 0xDDDD;
    LONG volume = 0xDDDD, pan = 0xDDDD;
    IDirectSoundBuffer_GetStatus(buffer, &status);
    IDirectSoundBuffer_GetFrequency(buffer, &frequency);
    IDirectSoundBuffer_GetVolume(buffer, &volume);
    IDirectSoundBuffer_GetPan(buffer, &pan);
    IDirectSoundBuffer_GetCurrentPosition(buffer, &play, &write);
    put(label);
    put(": status ");
    put_dec(status);
    put(", frequency ");
    put_dec(frequency);
    put(", volume ");
    put(volume < 0 ? "-" : "");
    put_dec(volume < 0 ? (unsigned)-volume : (unsigned)volume);
    put(", pan ");
    put(pan < 0 ? "-" : "");
    put_dec(pan < 0 ? (unsigned)-pan : (unsigned)pan);
    put(play == write ? ", one cursor\n" : ", two cursors\n");
}

#define TONE_RATE 22050
#define TONE_BYTES (TONE_RATE * 2) /* one second: 440 whole periods */
/* Half a second at 44,100 Hz: longer than the most a pump mixes at once
   (a quarter of a second, after a stall), so every pass sees how far the
   cursor moved and the lap ahead is always written.  A lap of exactly that
   most would look like no move at all, and the next lap would be stale. */
#define STREAM_BYTES 44100

void mainCRTStartup(void) {
    WNDCLASSA window_class;
    LPDIRECTSOUND sound = 0, second = 0;
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.lpszClassName = "DSPLAY";
    put("begin DSPLAY\n");
    RegisterClassA(&window_class);
    main_window = CreateWindowExA(0, "DSPLAY", "DSPLAY", 0, 0, 0, 640, 480, 0, 0, 0, 0);
    ShowWindow(main_window, SW_SHOW);

    put_line_hex("DirectSoundCreate", (unsigned)DirectSoundCreate(0, &sound, 0));
    put_line_hex("again", (unsigned)DirectSoundCreate(0, &second, 0));
    put_line("two objects", sound != second && sound->lpVtbl == second->lpVtbl);
    put_line_hex("SetCooperativeLevel", (unsigned)IDirectSound_SetCooperativeLevel(sound, main_window, DSSCL_PRIORITY));

    /* The tone: written through one Lock of the whole buffer. */
    LPDIRECTSOUNDBUFFER tone = make_buffer(sound, 0, TONE_BYTES, 1, 16, TONE_RATE);
    void *part1, *part2;
    DWORD bytes1, bytes2;
    IDirectSoundBuffer_Lock(tone, 0, TONE_BYTES, &part1, &bytes1, &part2, &bytes2, 0);
    put_line("tone locked", bytes1);
    struct oscillator o;
    oscillator_start(&o, 440, TONE_RATE);
    short* samples = part1;
    for (DWORD i = 0; i < bytes1 / 2; ++i) samples[i] = oscillator_next(&o);
    IDirectSoundBuffer_Unlock(tone, part1, bytes1, part2, bytes2);
    put_state("tone", tone);
    IDirectSoundBuffer_SetVolume(tone, 500); /* above full: kept, heard as full */
    put_state("volume 500", tone);
    IDirectSoundBuffer_SetVolume(tone, 0);
    IDirectSoundBuffer_Play(tone, 0, 0, DSBPLAY_LOOPING);
    put_state("playing", tone);

    pump_until(1);
    put("phase 1\n");
    IDirectSoundBuffer_SetVolume(tone, -600);
    pump_until(2);
    put("phase 2\n");
    IDirectSoundBuffer_SetVolume(tone, 0);
    IDirectSoundBuffer_SetPan(tone, DSBPAN_LEFT);
    pump_until(3);
    put("phase 3\n");
    IDirectSoundBuffer_SetPan(tone, 0);
    IDirectSoundBuffer_SetFrequency(tone, 0); /* changes nothing */
    IDirectSoundBuffer_SetFrequency(tone, 2 * TONE_RATE);
    put_state("doubled", tone);

    pump_until(4);
    put("phase 4\n");
    IDirectSoundBuffer_Stop(tone);
    LPDIRECTSOUNDBUFFER bytes = make_buffer(sound, 0, 10000, 1, 8, 22050);
    IDirectSoundBuffer_Lock(bytes, 9500, 1000, &part1, &bytes1, &part2, &bytes2, 0);
    put("8-bit lock at 9500: ");
    put_dec(bytes1);
    put(" then ");
    put_dec(bytes2);
    put(part2 == (char*)part1 - 9500 ? " from the start, reading " : " elsewhere, reading ");
    put_bytes(part1, 4);
    put("\n");
    IDirectSoundBuffer_Play(bytes, 0, 0, DSBPLAY_LOOPING);

    pump_until(5);
    put("phase 5\n");
    IDirectSoundBuffer_Stop(bytes);
    put_line("8-bit released", IDirectSoundBuffer_Release(bytes));
    put_state("after release", bytes);
    LPDIRECTSOUNDBUFFER primary = make_buffer(sound, DSBCAPS_PRIMARYBUFFER, 0, 2, 16, 44100);
    IDirectSoundBuffer_Play(primary, 0, 0, DSBPLAY_LOOPING);
    put_state("primary", primary);

    pump_until(6);
    put("phase 6\n");
    IDirectSoundBuffer_Stop(primary);
    put_state("primary played", primary);
    /* The stream starts silent: the tone is heard from its second lap on,
       each part written behind the cursor in the lap before, one Lock a
       pass.  A part the Lock doesn't hand out stays silent. */
    LPDIRECTSOUNDBUFFER stream = make_buffer(sound, 0, STREAM_BYTES, 1, 16, 44100);
    oscillator_start(&o, 660, 44100);
    DWORD next = 0, wraps = 0, refills = 0;
    IDirectSoundBuffer_Play(stream, 0, 0, DSBPLAY_LOOPING);
    MSG msg;
    while (PHASE < 7) {
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        DWORD play, write;
        IDirectSoundBuffer_GetCurrentPosition(stream, &play, &write);
        play &= ~1u;
        DWORD due = (play + STREAM_BYTES - next) % STREAM_BYTES;
        if (due < 256) continue;
        IDirectSoundBuffer_Lock(stream, next, due, &part1, &bytes1, &part2, &bytes2, 0);
        samples = part1;
        for (DWORD i = 0; i < bytes1 / 2; ++i) samples[i] = oscillator_next(&o);
        samples = part2;
        for (DWORD i = 0; i < bytes2 / 2; ++i) samples[i] = oscillator_next(&o);
        IDirectSoundBuffer_Unlock(stream, part1, bytes1, part2, bytes2);
        if (part2) ++wraps;
        ++refills;
        next = (next + due) % STREAM_BYTES;
    }
    put("phase 7\n");
    put_line("stream refilled through wrapping locks", refills > 10 && wraps > 0);
    put_line("stream released", IDirectSoundBuffer_Release(stream));
    put("end DSPLAY\n");
    ExitProcess(0);
}
