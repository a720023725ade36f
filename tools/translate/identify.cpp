#include "identify.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "text_file.h"

namespace {

std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string key_file_name(const std::string& key) {
    std::string path = key.substr(0, key.find('@'));
    return path.substr(path.find_last_of('/') + 1);
}

bool parse_u32(const std::string& text, uint32_t& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Where the image's code calls (E8 with a 32-bit offset, at any byte) and
// what its relocated pointers hold.
struct Targets {
    std::set<uint32_t> reached;
    std::size_t calls_to(uint32_t target) const { return calls.count(target); }
    std::multiset<uint32_t> calls;
};

Targets targets_of(const LoadedImage& image) {
    Targets t;
    auto u32_at = [&](uint32_t address) -> std::optional<uint32_t> {
        if (address < image.base || uint64_t(address - image.base) + 4 > image.image.size()) return std::nullopt;
        uint32_t v;
        std::memcpy(&v, image.image.data() + (address - image.base), 4);
        return v;
    };
    for (const ImageSection& s : image.sections) {
        if (!s.executable) continue;
        for (uint64_t a = s.start; a + 5 <= s.end; ++a) {
            const uint32_t address = static_cast<uint32_t>(a);
            if (address < image.base || address - image.base >= image.image.size()) continue;
            if (image.image[address - image.base] != 0xE8) continue;
            if (auto offset = u32_at(address + 1)) {
                const uint32_t target = address + 5 + *offset;
                t.calls.insert(target);
                t.reached.insert(target);
            }
        }
    }
    for (uint32_t site : image.relocations)
        if (auto v = u32_at(site)) t.reached.insert(*v);
    return t;
}

}  // namespace

const EditionCandidate* EditionTable::find(const std::string& name) const {
    for (const EditionCandidate& e : editions)
        if (e.name == name) return &e;
    return nullptr;
}

bool read_edition_table(const std::string& path, EditionTable& out, std::string& error) {
    const bool read = for_each_line(path, error, [&](const std::string& text, const std::string& where) {
        std::istringstream words(text);
        std::string kind;
        words >> kind;
        if (kind == "edition") {
            EditionCandidate e;
            std::string base, origin, gate;
            if (!(words >> e.name >> e.key >> base >> origin >> gate) || !parse_u32(base, e.load_base) ||
                !parse_u32(origin, e.miles_origin) || (gate != "-" && !parse_u32(gate, e.glide_gate))) {
                error = where + ": an edition line is NAME KEY LOAD_BASE MILES_ORIGIN GATE LABEL";
                return false;
            }
            std::getline(words >> std::ws, e.label);
            out.editions.push_back(std::move(e));
            return true;
        }
        if (kind == "miles_offsets" || kind == "return_zero_offsets") {
            std::vector<uint32_t>& list = kind == "miles_offsets" ? out.miles_offsets : out.return_zero_offsets;
            std::string word;
            while (words >> word) {
                uint32_t v;
                if (!parse_u32(word, v)) {
                    error = where + ": " + word + " isn't an offset";
                    return false;
                }
                list.push_back(v);
            }
            return true;
        }
        error = where + ": unknown line " + kind;
        return false;
    });
    if (!read) return false;
    if (out.editions.empty() || out.miles_offsets.empty()) {
        error = path + " lists no editions or no Miles offsets";
        return false;
    }
    return true;
}

Identification identify_edition(const LoadedImage& original, const std::string& file_name, const EditionTable& table) {
    struct Score {
        const EditionCandidate* edition;
        std::size_t miles;
        std::size_t gate_calls;
        bool ok;
    };
    std::vector<Score> scores;
    for (const EditionCandidate& e : table.editions) {
        if (upper(key_file_name(e.key)) != upper(file_name)) continue;
        LoadedImage image = original;
        Score s{&e, 0, 0, false};
        if (rebase_image(image, e.load_base)) {
            const Targets t = targets_of(image);
            for (uint32_t offset : table.miles_offsets) s.miles += t.reached.contains(e.miles_origin + offset);
            if (e.glide_gate) s.gate_calls = t.calls_to(e.glide_gate);
            // More than half of the Miles entries, and the gate's slots
            // where the edition has a gate.
            s.ok = s.miles * 2 > table.miles_offsets.size() && (e.glide_gate == 0 || s.gate_calls >= 2);
        }
        scores.push_back(s);
    }
    Identification id;
    std::vector<std::string> parts;
    for (const Score& s : scores) {
        std::string part = fmt::format("{} of {}'s {} Miles entries are reached", s.miles, s.edition->name,
                                       table.miles_offsets.size());
        if (s.edition->glide_gate) part += fmt::format(", its Glide gate is called {} times", s.gate_calls);
        parts.push_back(part);
    }
    const Score* best = nullptr;
    bool tied = false;
    for (const Score& s : scores) {
        if (!s.ok) continue;
        if (!best || s.miles > best->miles) {
            best = &s;
            tied = false;
        } else if (s.miles == best->miles) {
            tied = true;
        }
    }
    if (best && !tied) id.edition = best->edition;
    for (std::size_t i = 0; i < parts.size(); ++i) id.report += (i ? "; " : "") + parts[i];
    if (parts.empty()) id.report = "no edition has this file's name";
    return id;
}
