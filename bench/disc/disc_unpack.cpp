// Unpacks a disc image as start-up does, for bench/run-disc:
// disc_unpack IMAGE DESTINATION.  Exit code 0 on success, else 1 with the
// error on standard error.
#include <cstdio>

#include "host/disc/disc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: disc_unpack IMAGE DESTINATION\n");
        return 2;
    }
    auto error = unpack_disc(argv[1], argv[2], [](uint64_t, uint64_t) {});
    if (error) std::fprintf(stderr, "%s\n", error->c_str());
    return error ? 1 : 0;
}
