// Looks a path up below a folder as the guest's file layer does, for the
// test that watches its listings from outside (under strace):
// find_path_child FOLDER RELATIVE prints the path found.
#include <cstdio>

#include "host/kernel32/guest_file.h"
#include "sys/host_path.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto found = find_path_nocase(path_from_utf8(argv[1]), argv[2]);
    if (!found) return 1;
    std::printf("%s\n", path_utf8(*found).c_str());
    return 0;
}
