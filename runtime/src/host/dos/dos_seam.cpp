// Seam until the DOS machine lands: a DOS/4GW program can't be started yet.
#include "host/dos/dos.h"

#include "sys/fatal.h"

void dos_start(GuestContext&, uint32_t, std::string_view, std::string_view) {
    fatal_error("the runtime doesn't have the DOS machine yet");
}
