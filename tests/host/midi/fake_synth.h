// A synthesizer that writes down what it is told and when, counted in the
// frames it has rendered so far; it renders a constant level.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "host/midi/midi.h"

struct SynthCall {
    uint64_t frame;
    std::string what;
    bool operator==(const SynthCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SynthCall& c) {
    return out << c.frame << ": " << c.what;
}

class FakeSynth final : public Synthesizer {
public:
    FakeSynth(std::vector<SynthCall>& log, float level = 0.1f) : log_(log), level_(level) {}

    void short_message(uint8_t channel, uint8_t command, uint8_t data1, uint8_t data2) override {
        log_.push_back({frame_, fmt::format("{:02x} {} {} {}", command, channel, data1, data2)});
    }
    void all_notes_off(bool immediate) override {
        log_.push_back({frame_, immediate ? "cut" : "release"});
    }
    void reset() override { log_.push_back({frame_, "reset"}); }
    void reset_controllers(uint8_t channel) override {
        log_.push_back({frame_, fmt::format("controllers {}", channel)});
    }
    void render(float* left, float* right, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) left[i] = right[i] = level_;
        frame_ += frames;
    }

private:
    std::vector<SynthCall>& log_;
    float level_;
    uint64_t frame_ = 0;
};
