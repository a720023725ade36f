/* Opens the MIDI stream and closes it again; returns both results (0 when
   both succeed), which the runtime reports. */
#include <windows.h>
#include <mmsystem.h>

unsigned mainCRTStartup(void) {
    HMIDISTRM stream = 0;
    UINT device = 0;
    MMRESULT opened = midiStreamOpen(&stream, &device, 1, 0, 0, CALLBACK_NULL);
    MMRESULT closed = opened == MMSYSERR_NOERROR ? midiStreamClose(stream) : 0xFFFF;
    return opened << 16 | closed;
}
