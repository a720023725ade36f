// Seam until the mixer lands: there is nothing to mix.
#include "host/audio/audio.h"

void mix_audio(GuestContext&) {}
