/* MMPLAY.EXE: winmm and audio.dll.  A MIDI stream whose header of notes
   comes back to the window as MOM_DONE; then, once the script writes 1 to
   0x7000, CD track 2 played through MCI until MM_MCINOTIFY; multimedia
   timers; and the answers of MIDI output, the mixer, MCI and DirectPlay's
   lobby.  It ends when the script writes 2. */
#define COBJMACROS
#include <windows.h>
#include <mmsystem.h>
#include <dplay.h>
#include <dplobby.h>

#include "../kernel32/k32.h"

#define PHASE (*(volatile DWORD*)0x7000)

static HWND main_window;
static volatile unsigned timer_calls, timer_user, timer_id_seen;

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

static void CALLBACK time_procedure(UINT id, UINT message, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2) {
    (void)message;
    (void)dw1;
    (void)dw2;
    ++timer_calls;
    timer_user = (unsigned)user;
    timer_id_seen = id;
}

/* Pumps until `message` arrives (giving its MSG) or `ms` milliseconds pass. */
static int wait_for(UINT message, MSG* found, DWORD ms) {
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == message) {
                *found = msg;
                return 1;
            }
            DispatchMessageA(&msg);
        }
    }
    return 0;
}

static void pump_for(DWORD ms) {
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms)
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

static void pump_until(DWORD phase) {
    MSG msg;
    while (PHASE < phase)
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

/* Three chord notes for half a second at the stream's default timing. */
static DWORD events[] = {
    0, 0, 0x00000000 | 0x0000C0,  /* program 0 on channel 0 */
    0, 0, 0x00643C90,             /* notes on: C, E, G */
    0, 0, 0x00644090,
    0, 0, 0x00644390,
    96, 0, 0x00003C80,            /* off after 96 ticks */
    0, 0, 0x00004080,
    0, 0, 0x00004380,
};

static void midi(void) {
    HMIDISTRM stream = 0, other = 0;
    UINT device = 0;
    MIDIHDR header;
    MIDIPROPTIMEDIV division;
    MSG msg;
    fill_bytes(&header, 0, sizeof header);
    header.lpData = (LPSTR)events;
    header.dwBufferLength = header.dwBytesRecorded = sizeof events;

    put_line("midiStreamOpen", midiStreamOpen(&stream, &device, 1, (DWORD_PTR)main_window, 0x1234, CALLBACK_WINDOW));
    put_line("opened again", midiStreamOpen(&other, &device, 1, 0, 0, CALLBACK_NULL));
    division.cbStruct = sizeof division;
    division.dwTimeDiv = 0;
    put_line("get time division", midiStreamProperty(stream, (LPBYTE)&division, MIDIPROP_GET | MIDIPROP_TIMEDIV));
    put_line("time division", division.dwTimeDiv);
    put_line("prepare", midiOutPrepareHeader((HMIDIOUT)stream, &header, sizeof header));
    put_line_hex("prepared flags", header.dwFlags);
    put_line("out", midiStreamOut(stream, &header, sizeof header));
    put_line_hex("queued flags", header.dwFlags);
    put_line("close while queued", midiStreamClose(stream));
    put_line("restart", midiStreamRestart(stream));
    if (wait_for(MM_MOM_DONE, &msg, 5000)) {
        put_line("MOM_DONE for the stream", msg.wParam == (WPARAM)stream);
        put_line("MOM_DONE for the header", msg.lParam == (LPARAM)&header);
    } else {
        put("no MOM_DONE\n");
    }
    put_line_hex("done flags", header.dwFlags);
    put_line("reset with another handle", midiOutReset((HMIDIOUT)((DWORD_PTR)stream + 4)));
    put_line("reset", midiOutReset((HMIDIOUT)stream));
    put_line("unprepare", midiOutUnprepareHeader((HMIDIOUT)stream, &header, sizeof header));
    put_line_hex("unprepared flags", header.dwFlags);
    put_line("close", midiStreamClose(stream));
    put_line("close again", midiStreamClose(stream));
}

static void cd(void) {
    MCI_OPEN_PARMSA open;
    MCI_PLAY_PARMS play;
    MSG msg;
    fill_bytes(&open, 0, sizeof open);
    open.lpstrDeviceType = (LPCSTR)MCI_DEVTYPE_CD_AUDIO;
    put_line("MCI_OPEN", mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID, (DWORD_PTR)&open));
    put_line("device", open.wDeviceID);
    fill_bytes(&play, 0, sizeof play);
    play.dwCallback = (DWORD_PTR)main_window;
    play.dwFrom = 2;
    play.dwTo = 0;
    put_line("MCI_PLAY", mciSendCommandA(open.wDeviceID, MCI_PLAY, MCI_FROM | MCI_NOTIFY, (DWORD_PTR)&play));
    if (wait_for(MM_MCINOTIFY, &msg, 5000)) {
        put("MM_MCINOTIFY ");
        put_hex((unsigned)msg.wParam);
        put(" ");
        put_hex((unsigned)msg.lParam);
        put("\n");
    } else {
        put("no MM_MCINOTIFY\n");
    }
    put_line("MCI_STOP", mciSendCommandA(open.wDeviceID, MCI_STOP, 0, 0));
}

static void timers(void) {
    MMRESULT periodic = timeSetEvent(20, 1, time_procedure, 0x55, TIME_PERIODIC);
    DWORD start = GetTickCount();
    while (timer_calls < 5 && GetTickCount() - start < 3000) pump_for(10);
    timeKillEvent(periodic);
    put_line("periodic timer ran five times", timer_calls >= 5);
    put_line_hex("with the user value", timer_user);
    put_line("and its id", timer_id_seen == periodic);
    unsigned after_kill = timer_calls;
    pump_for(200);
    put_line("calls after timeKillEvent", timer_calls - after_kill);
    put_line("kill again", timeKillEvent(periodic));

    timer_calls = 0;
    MMRESULT once = timeSetEvent(0, 0, time_procedure, 0x66, TIME_ONESHOT);
    put_line("one-shot timer", once != 0 && once != periodic);
    start = GetTickCount();
    while (timer_calls == 0 && GetTickCount() - start < 3000) pump_for(10);
    pump_for(200); /* and it doesn't come again */
    put_line("one-shot calls", timer_calls);
    put_line_hex("with the user value", timer_user);
}

static void midi_out(void) {
    MIDIOUTCAPSA caps;
    DWORD volume = 0;
    put_line("midiOutGetNumDevs", midiOutGetNumDevs());
    fill_bytes(&caps, 0xDD, sizeof caps);
    put_line("midiOutGetDevCapsA", midiOutGetDevCapsA(0, &caps, sizeof caps));
    put("caps ");
    put_bytes(&caps, sizeof caps);
    put("\n");
    fill_bytes(&caps, 0xDD, sizeof caps);
    midiOutGetDevCapsA(0, &caps, 20);
    put("20 bytes of caps ");
    put_bytes(&caps, 24);
    put("\n");
    midiOutGetVolume(0, &volume);
    put_line_hex("volume", volume);
    put_line("set volume", midiOutSetVolume(0, 0x8000FFFF));
    midiOutGetVolume(0, &volume);
    put_line_hex("volume", volume);
    midiOutSetVolume(0, 0xFFFFFFFF);
}

static void mixer(void) {
    HMIXER handle = (HMIXER)0xDDDD;
    MIXERLINEA line;
    MIXERLINECONTROLSA controls;
    MIXERCONTROLA control;
    MIXERCONTROLDETAILS details;
    DWORD values[3];
    put_line("mixerGetNumDevs", mixerGetNumDevs());
    put_line("mixerOpen 1", mixerOpen(&handle, 1, 0, 0, 0));
    put_line_hex("handle", (unsigned)(DWORD_PTR)handle);
    put_line("mixerOpen 0", mixerOpen(&handle, 0, 0, 0, MIXER_OBJECTF_MIXER));
    put_line_hex("handle", (unsigned)(DWORD_PTR)handle);

    fill_bytes(&line, 0, sizeof line);
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    put_line_hex("speakers line", mixerGetLineInfoA((HMIXEROBJ)handle, &line, MIXER_GETLINEINFOF_COMPONENTTYPE));
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    put_line_hex("CD line", mixerGetLineInfoA((HMIXEROBJ)handle, &line, MIXER_GETLINEINFOF_COMPONENTTYPE));
    put_line_hex("line id", line.dwLineID);
    put_line("channels", line.cChannels);
    put_line("controls", line.cControls);

    fill_bytes(&controls, 0, sizeof controls);
    fill_bytes(&control, 0xDD, sizeof control);
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control - 1;
    controls.pamxctrl = &control;
    put_line_hex("small control record", mixerGetLineControlsA((HMIXEROBJ)handle, &controls,
                                                                MIXER_GETLINECONTROLSF_ONEBYTYPE));
    controls.cbmxctrl = sizeof control;
    put_line_hex("volume control", mixerGetLineControlsA((HMIXEROBJ)handle, &controls,
                                                          MIXER_GETLINECONTROLSF_ONEBYTYPE));
    put("control ");
    put_bytes(&control, sizeof control);
    put("\n");

    fill_bytes(&details, 0, sizeof details);
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cbDetails = sizeof values[0];
    details.paDetails = values;
    details.cChannels = 0xFFFFFFFF; /* the line's two channels, no more */
    fill_bytes(values, 0xDD, sizeof values);
    put_line_hex("details", mixerGetControlDetailsA((HMIXEROBJ)handle, &details, MIXER_GETCONTROLDETAILSF_VALUE));
    put("values ");
    put_bytes(values, sizeof values);
    put("\n");
    values[0] = 0x12345;
    put_line_hex("set", mixerSetControlDetails((HMIXEROBJ)handle, &details, MIXER_SETCONTROLDETAILSF_VALUE));
    details.cChannels = 1;
    mixerGetControlDetailsA((HMIXEROBJ)handle, &details, MIXER_GETCONTROLDETAILSF_VALUE);
    put_line_hex("volume now", values[0]);
    details.dwControlID = 2;
    put_line_hex("another control", mixerGetControlDetailsA((HMIXEROBJ)handle, &details, 0));
    put_line("mixerClose", mixerClose(handle));
}

static void mci_status(void) {
    MCI_STATUS_PARMS status;
    char text[8];
    fill_bytes(&status, 0, sizeof status);
    status.dwItem = MCI_STATUS_MODE;
    mciSendCommandA(1, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status);
    put_line("mode", (unsigned)status.dwReturn);
    status.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
    mciSendCommandA(1, MCI_STATUS, MCI_STATUS_ITEM, (DWORD_PTR)&status);
    put_line("track files", (unsigned)status.dwReturn);
    status.dwReturn = 0xDDDD;
    status.dwItem = MCI_STATUS_MODE;
    mciSendCommandA(1, MCI_STATUS, 0, (DWORD_PTR)&status);
    put_line_hex("without the item flag", (unsigned)status.dwReturn);
    fill_bytes(text, 'x', sizeof text);
    put_line("mciGetErrorStringA", mciGetErrorStringA(MCIERR_INVALID_DEVICE_ID, text, sizeof text));
    put("error text ");
    put_bytes(text, 2);
    put("\n");
    put_line("MCI_CLOSE", mciSendCommandA(1, MCI_CLOSE, 0, 0));
}

static volatile unsigned enumerated;

static BOOL CALLBACK count_session_type(LPGUID guid, LPSTR name, DWORD major, DWORD minor, LPVOID context) {
    (void)guid;
    (void)name;
    (void)major;
    (void)minor;
    (void)context;
    ++enumerated;
    return TRUE;
}

static BOOL CALLBACK count_address_type(REFGUID type, LPVOID context, DWORD flags) {
    (void)type;
    (void)context;
    (void)flags;
    ++enumerated;
    return TRUE;
}

/* No network session and no lobby: DirectPlay itself fails, and the lobby
   object enumerates nothing and says the program wasn't started by one. */
static void lobby(void) {
    static const GUID provider; /* any service provider: none is there */
    LPDIRECTPLAY play = 0;
    LPDIRECTPLAYLOBBYA lobby = 0, second = 0;
    DWORD size = 0;
    put_line_hex("DirectPlayCreate", (unsigned)DirectPlayCreate((LPGUID)&provider, &play, 0));
    put_line_hex("DirectPlayEnumerateA", (unsigned)DirectPlayEnumerateA(count_session_type, 0));
    put_line("session types", enumerated);
    put_line_hex("DirectPlayLobbyCreateA", (unsigned)DirectPlayLobbyCreateA(0, &lobby, 0, 0, 0));
    put_line("lobby object", lobby != 0 && lobby->lpVtbl != 0);
    if (!lobby) return;
    put_line("AddRef", IDirectPlayLobby_AddRef(lobby));
    put_line("Release", IDirectPlayLobby_Release(lobby));
    put_line_hex("EnumAddressTypes",
                 (unsigned)IDirectPlayLobby_EnumAddressTypes(lobby, count_address_type, &provider, 0, 0));
    put_line("address types", enumerated);
    put_line_hex("GetConnectionSettings", (unsigned)IDirectPlayLobby_GetConnectionSettings(lobby, 0, 0, &size));
    DirectPlayLobbyCreateA(0, &second, 0, 0, 0);
    put_line("another lobby object", second != 0 && second != lobby);
    put_line("with a vtable of its own", second != 0 && second->lpVtbl != lobby->lpVtbl);
}

void mainCRTStartup(void) {
    WNDCLASSA window_class;
    fill_bytes(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = window_procedure;
    window_class.lpszClassName = "MMPLAY";
    put("begin MMPLAY\n");
    RegisterClassA(&window_class);
    main_window = CreateWindowExA(0, "MMPLAY", "MMPLAY", 0, 0, 0, 640, 480, 0, 0, 0, 0);
    ShowWindow(main_window, SW_SHOW);

    midi();
    pump_until(1);
    put("phase 1\n");
    cd();
    timers();
    midi_out();
    mixer();
    mci_status();
    lobby();
    pump_until(2);
    put("end MMPLAY\n");
    ExitProcess(0);
}
