// The translator's whole run on one loaded image: discovery, emission of the
// module's sources and table, and the report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "emit.h"
#include "pe/image.h"

struct TranslateOptions {
    std::string source_name;       // the file's name, for the report
    std::string module_name;       // file names of the outputs: <name>.h, <name>_table.cpp ...
    std::string name_space;        // the C++ namespace of the module
    std::string out_dir;
    std::string sha256;            // of the file, as 64 lower-case hexadecimal digits
    uint64_t file_size = 0;        // of the file in bytes; 0 without one
    std::vector<uint32_t> extra_entries;
    int shards = 1;                // number of routine source files
    std::string report_path;       // the JSON report; empty: <out_dir>/<name>_report.json
    EmitOptions emit;
    // Guest addresses whose routine is replaced: the C++ expression of the
    // replacement (a GuestRoutine), which the table row names and direct
    // calls call; and the headers that declare them.
    std::map<uint32_t, std::string> replacements;
    std::vector<std::string> includes;
    // Conditions the table file checks at compile time (static_assert).
    std::vector<std::string> static_checks;
    // For the tests only: register summaries that replace those the
    // translator finds for these entries, so that a test can show what a
    // wrong one does (the translation then runs differently from the
    // processor).
    std::map<uint32_t, CalleeRegisters> register_claims;
};

// Writes the module; gives false with a message on failure.  The summary
// line goes to standard output.
bool translate_image(const LoadedImage& image, const TranslateOptions& options, std::string& error);

// Where the shards begin in a list of units' texts (shards + 1 indices,
// the last the list's end): each shard holds about an equal share of the
// text, units kept in order, a unit larger than a share alone.
std::vector<std::size_t> shard_cuts(const std::vector<std::string>& texts, int shards);

// The shard file names translate_image writes, in order.
std::string shard_file_name(const std::string& module_name, int index);

// Reads a file of replacements: one "ADDRESS EXPRESSION" a line, "#" starts
// a comment.  Gives false with a message on a bad line.
bool read_replacement_file(const std::string& path, std::map<uint32_t, std::string>& out, std::string& error);
