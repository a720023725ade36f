#include "loader/edition_marks.h"

#include <set>
#include <variant>

#include "host/mod/text.h"
#include "sys/host_file.h"
#include "sys/host_path.h"

namespace {

// Where the image's code calls (E8 with a 32-bit offset, at any byte) and
// what its relocated pointers hold.
struct Targets {
    std::set<uint32_t> reached;
    std::multiset<uint32_t> calls;
};

Targets targets_of(const LoadedImage& image) {
    Targets t;
    for (const ImageSection& s : image.sections) {
        if (!s.executable) continue;
        for (uint64_t a = s.start; a + 5 <= s.end; ++a) {
            const uint32_t address = static_cast<uint32_t>(a);
            if (address < image.base || address - image.base >= image.image.size()) continue;
            if (image.image[address - image.base] != 0xE8) continue;
            if (auto offset = read_image_u32(image, address + 1)) {
                const uint32_t target = address + 5 + *offset;
                t.calls.insert(target);
                t.reached.insert(target);
            }
        }
    }
    for (uint32_t site : image.relocations)
        if (auto v = read_image_u32(image, site)) t.reached.insert(*v);
    return t;
}

}  // namespace

EditionMarkResult identify_by_marks(const LoadedImage& original, std::span<const EditionCodeMarks> candidates) {
    EditionMarkResult result;
    for (const EditionCodeMarks& e : candidates) {
        EditionMarkScore s;
        LoadedImage image = original;
        if (rebase_image(image, e.load_base)) {
            const Targets t = targets_of(image);
            for (uint32_t offset : e.routine_offsets) s.routines_reached += t.reached.contains(e.routine_base + offset);
            if (e.gate) s.gate_calls = t.calls.count(e.gate);
            s.enough = s.routines_reached * 2 > e.routine_offsets.size() && (e.gate == 0 || s.gate_calls >= 2);
        }
        result.scores.push_back(s);
    }
    bool tied = false;
    for (std::size_t i = 0; i < result.scores.size(); ++i) {
        const EditionMarkScore& s = result.scores[i];
        if (!s.enough) continue;
        if (!result.edition || s.routines_reached > result.scores[*result.edition].routines_reached) {
            result.edition = i;
            tied = false;
        } else if (s.routines_reached == result.scores[*result.edition].routines_reached) {
            tied = true;
        }
    }
    if (tied) result.edition.reset();
    return result;
}

std::optional<Edition> recognise_edition(const GameDescriptor& d, const std::filesystem::path& file) {
    if (d.edition_marks.empty()) return std::nullopt;
    std::vector<Edition> editions;
    std::vector<EditionCodeMarks> candidates;
    for (Edition e : group_editions(d.edition_files)) {
        if (e.empty() || !ascii_iequals(edition_file_name(e.front().key), path_utf8(file.filename()))) continue;
        for (const EditionMarks& m : d.edition_marks)
            if (m.key == e.front().key) {
                editions.push_back(e);
                candidates.push_back({e.front().load_base, m.routine_base, d.edition_mark_offsets, m.gate});
            }
    }
    if (candidates.empty()) return std::nullopt;
    auto bytes = read_whole_file(file);
    const auto* data = std::get_if<std::vector<uint8_t>>(&bytes);
    if (data == nullptr) return std::nullopt;
    std::optional<LoadedImage> image = load_image(*data);
    if (!image) return std::nullopt;
    const EditionMarkResult result = identify_by_marks(*image, candidates);
    if (!result.edition) return std::nullopt;
    return editions[*result.edition];
}
