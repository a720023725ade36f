// Seam until the game window lands: without a window nothing is presented
// and no events are polled.
#include "host/video/present.h"

void present_frame(GuestContext&) {}
double pace_frame(GuestContext&) { return 0.0; }
