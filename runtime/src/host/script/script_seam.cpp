// Seam until the script runner lands: there are no steps to run.
#include "host/script/script.h"

void run_script_steps(GuestContext&) {}
