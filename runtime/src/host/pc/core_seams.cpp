// Seam until the timers land: there is no watcher to arm, so the machine
// tick only runs where a test calls pc_tick itself.
#include "host/pc/core_seams.h"

void rearm_timers(GuestContext&) {}
