#include "identify.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "loader/edition_marks.h"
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

Identification identify_edition(const LoadedImage& image, const std::string& file_name, const EditionTable& table) {
    std::vector<const EditionCandidate*> named;
    std::vector<EditionCodeMarks> marks;
    for (const EditionCandidate& e : table.editions) {
        if (upper(key_file_name(e.key)) != upper(file_name)) continue;
        named.push_back(&e);
        marks.push_back({e.load_base, e.miles_origin, table.miles_offsets, e.glide_gate});
    }
    const EditionMarkResult result = identify_by_marks(image, marks);
    Identification id;
    if (result.edition) id.edition = named[*result.edition];
    for (std::size_t i = 0; i < named.size(); ++i) {
        const EditionMarkScore& s = result.scores[i];
        std::string part = fmt::format("{} of {}'s {} Miles entries are reached", s.routines_reached, named[i]->name,
                                       table.miles_offsets.size());
        if (named[i]->glide_gate) part += fmt::format(", its Glide gate is called {} times", s.gate_calls);
        id.report += (i ? "; " : "") + part;
    }
    if (named.empty()) id.report = "no edition has this file's name";
    return id;
}
