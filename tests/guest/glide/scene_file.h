// The scene file the Glide test program plays (see replay.c), made from a
// scene of host/glide/scenes.h, and the lines the program's runs print.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "host/glide/scenes.h"

namespace scene_run {

enum : uint32_t { OP_END = 0, OP_WRITE = 1, OP_CALL = 2, OP_LFB = 3 };

// The scene as the program's scene file: its operations one after another.
class RecordingSink : public scenes::GlideSink {
public:
    void call(std::string_view name, std::vector<uint32_t> args) override {
        put(OP_CALL);
        put(static_cast<uint32_t>(name.size()));
        for (char ch : name) out.push_back(static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(ch))));
        pad();
        put(static_cast<uint32_t>(args.size()));
        for (uint32_t a : args) put(a);
    }
    void write(uint32_t address, const std::vector<uint8_t>& bytes) override {
        put(OP_WRITE);
        put(address);
        put(static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        pad();
    }
    void write_lfb(uint32_t info, uint32_t offset, uint16_t value) override {
        put(OP_LFB);
        put(info);
        put(offset);
        put(value);
    }
    std::vector<uint8_t> finish() {
        put(OP_END);
        return std::move(out);
    }

private:
    void put(uint32_t v) { scenes::put_u32(out, v); }
    void pad() {
        while (out.size() % 4) out.push_back(0);
    }
    std::vector<uint8_t> out;
};

inline std::vector<uint8_t> scene_file(const scenes::Scene& scene) {
    RecordingSink sink;
    sink.call("_grSstWinOpen@28", {0, 0, 0, 0, 0, 0, 0});
    scenes::play(scene, sink);
    return sink.finish();
}

// A whole line of the output; the program's own lines end the DOS way.
inline bool has_line(const std::string& output, const std::string& line) {
    return output.find(line + "\n") != std::string::npos || output.find(line + "\r\n") != std::string::npos;
}

}  // namespace scene_run
