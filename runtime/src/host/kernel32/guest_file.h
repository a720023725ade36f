// The object behind a guest file handle: a host file or a file served from
// memory.  Shared by the DOS and the Win32 file calls.
#pragma once

class GuestFile {
public:
    virtual ~GuestFile() = default;
};
