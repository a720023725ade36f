// What the host file implementations of each system share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Whether `name` is one of the temporaries that rewrites of the file
// `file_name` make beside it: the file's own name, a dot and six letters or
// digits.
bool is_temporary_of(const std::string& name, const std::string& file_name);

// Syncs one file or folder (its data, and for a folder its entries); the
// system's description of a failure, else none.
std::optional<std::string> sync_path(const std::filesystem::path& path);
