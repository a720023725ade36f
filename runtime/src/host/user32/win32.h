// Win32 state beside the core fields: dialogs, window timers, menus, TLS slots, accelerators, file searches.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// kernel32: an entry a file search found, and a search of FindFirstFileA
// (the entries in name order and the index of the next to hand out).
struct FindEntry {
    std::string name;  // the host name in UTF-8, invalid sequences replaced
    bool is_folder = false;
    uint64_t size = 0;
};
struct FileSearch {
    std::vector<FindEntry> entries;
    uint64_t next = 1;
};

struct Win32State {
    // kernel32
    std::map<uint32_t, FileSearch> file_searches;
    std::vector<uint32_t> tls_slots;
};
