// Seam until the timers land: what the DOS machine needs of them.  The
// timers' own header replaces this declaration.
#pragma once

struct GuestContext;

// Recomputes the timer watcher's deadline (at most 1 ms ahead while the
// machine tick is on) and starts the watcher on first use.
void rearm_timers(GuestContext& c);
