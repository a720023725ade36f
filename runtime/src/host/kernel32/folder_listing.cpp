#include "host/kernel32/folder_listing.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "host/mod/text.h"
#include "sys/host_path.h"

namespace {

// A folder's names as (lower case, as spelled), sorted: the names equal to
// one ignoring case are one run, in byte order.
using FolderIndex = std::vector<std::pair<std::string, std::string>>;

// The listings of one batch, by folder; none for a folder that can't be
// listed.
using BatchListings = std::map<std::string, std::optional<FolderIndex>>;
thread_local BatchListings* batch_listings = nullptr;

std::filesystem::path listable(const std::filesystem::path& p) { return p.empty() ? "." : p; }

// Calls `each` with every entry's name; false when the folder can't be
// listed.  An entry that can't be read ends the listing.
template <class Each>
bool list_folder(const std::filesystem::path& folder, Each each) {
    std::error_code ec;
    std::filesystem::directory_iterator it(listable(folder), ec), end;
    if (ec) return false;
    for (; !ec && it != end; it.increment(ec)) each(path_utf8(it->path().filename()));
    return true;
}

const std::optional<FolderIndex>& batch_listing(BatchListings& listings, const std::filesystem::path& folder) {
    auto [it, fresh] = listings.try_emplace(path_utf8(listable(folder)));
    if (fresh) {
        FolderIndex index;
        if (list_folder(folder, [&](std::string name) { index.emplace_back(ascii_lower(name), std::move(name)); })) {
            std::sort(index.begin(), index.end());
            it->second = std::move(index);
        }
    }
    return it->second;
}

}  // namespace

std::optional<std::vector<std::string>> folder_entries_nocase(const std::filesystem::path& folder,
                                                              std::string_view name) {
    std::vector<std::string> kept;
    if (batch_listings != nullptr) {
        const std::optional<FolderIndex>& index = batch_listing(*batch_listings, folder);
        if (!index) return std::nullopt;
        const std::string key = ascii_lower(name);
        for (auto it = std::lower_bound(index->begin(), index->end(), std::pair(key, std::string()));
             it != index->end() && it->first == key; ++it)
            kept.push_back(it->second);
        return kept;
    }
    if (!list_folder(folder, [&](std::string entry) {
            if (ascii_iequals(entry, name)) kept.push_back(std::move(entry));
        }))
        return std::nullopt;
    std::sort(kept.begin(), kept.end());
    return kept;
}

FolderListingBatch::FolderListingBatch() : outermost_(batch_listings == nullptr) {
    if (outermost_) batch_listings = new BatchListings;
}

FolderListingBatch::~FolderListingBatch() {
    if (!outermost_) return;
    delete batch_listings;
    batch_listings = nullptr;
}
