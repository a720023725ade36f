// The program entry: the runtime runs the one game described here.
#include "descriptor.h"
#include "loader/startup.h"
#include "sys/process.h"

int main(int argc, char** argv) {
    runtime_main(skyrend_descriptor, argc, argv);
    // Other threads (the timer watcher) may still run: end without static
    // destructors.
    process_exit(0);
}
