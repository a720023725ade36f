// Paths as text.  The runtime keeps paths as UTF-8 text; the system's own
// form of a path may be another (UTF-16 on Windows), so every path made from
// text, and every text made from a path, goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The path that UTF-8 text names (an invalid sequence, where the system's
// form can't keep it, becomes U+FFFD).
std::filesystem::path path_from_utf8(std::string_view text);
// The path as UTF-8 text (what the system's form can't say in UTF-8 becomes
// U+FFFD; on Linux the path's bytes as they are).
std::string path_utf8(const std::filesystem::path& path);

// Whether the system takes the name (one component, no separator in it) as
// an entry of the folder it is in, and nothing else.  On Linux every name
// is.  Windows reads some names as something else: a device (CON, NUL, AUX,
// COM1, with any extension too), another drive or a file's stream (a ":"),
// the name without its trailing dots and spaces, or a wildcard; none of
// those is an entry name there.
bool is_entry_name(std::string_view name);
