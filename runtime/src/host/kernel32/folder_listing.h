// Names looked up in host folders ignoring letter case, and batches of such
// lookups that share one listing per folder: a folder of many files is then
// listed once for all the names a start asks about, not once per name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names of the folder's entries that equal `name` when ASCII letters are
// compared without regard to case, sorted byte by byte; none when the folder
// can't be listed.  Outside a batch the folder is listed anew for each
// lookup, so a lookup sees every entry made or removed before it.
std::optional<std::vector<std::string>> folder_entries_nocase(const std::filesystem::path& folder,
                                                              std::string_view name);

// While a batch lives, the lookups of its thread list each folder once and
// answer from that listing.  It serves lookups that ask about the same few
// names many times while nothing changes the folders: the start-up checks,
// each of the launcher's checks, loading the game's files.  A batch ends
// before anything that makes, removes or renames entries the lookups may
// ask about (unpacking a disc, the game itself).  Batches nest: an inner one
// shares the outer one's listings.
class FolderListingBatch {
public:
    FolderListingBatch();
    ~FolderListingBatch();
    FolderListingBatch(const FolderListingBatch&) = delete;
    FolderListingBatch& operator=(const FolderListingBatch&) = delete;

private:
    bool outermost_;
};
