// The translator's whole run on one loaded image: discovery, emission of the
// module's sources and table, and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/image.h"

struct TranslateOptions {
    std::string source_name;       // the file's name, for the report
    std::string module_name;       // file names of the outputs: <name>.h, <name>_table.cpp ...
    std::string name_space;        // the C++ namespace of the module
    std::string out_dir;
    std::string sha256;            // of the file, as 64 lower-case hexadecimal digits
    std::vector<uint32_t> extra_entries;
    int shards = 1;                // number of routine source files
    std::string report_path;       // the JSON report; empty: <out_dir>/<name>_report.json
};

// Writes the module; gives false with a message on failure.  The summary
// line goes to standard output.
bool translate_image(const LoadedImage& image, const TranslateOptions& options, std::string& error);

// The shard file names translate_image writes, in order.
std::string shard_file_name(const std::string& module_name, int index);
