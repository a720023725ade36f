// Seam until CD audio playback lands: no CD track plays, so a block gets no
// CD audio and the CD peak is 0.
#include "host/audio/audio.h"

float mix_cd_audio(GuestContext&, float*, std::size_t) { return 0.0f; }
