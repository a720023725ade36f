// A map from guest addresses to small values, kept in one open-addressed
// array: the translator keeps an entry for every instruction of a program,
// and a node-based map would cost several times the entry itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Value>
class AddressMap {
public:
    // The value at an address, or null.
    Value* find(uint32_t address) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = hash(address);; i = (i + 1) & mask()) {
            if (!slots_[i].used) return nullptr;
            if (slots_[i].address == address) return &slots_[i].value;
        }
    }
    const Value* find(uint32_t address) const { return const_cast<AddressMap*>(this)->find(address); }
    bool contains(uint32_t address) const { return find(address) != nullptr; }

    // The value at an address, made from `fresh` when there is none; the
    // second part says whether it was made.
    std::pair<Value*, bool> emplace(uint32_t address, const Value& fresh = Value{}) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        for (std::size_t i = hash(address);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (!s.used) {
                s.used = true;
                s.address = address;
                s.value = fresh;
                ++count_;
                return {&s.value, true};
            }
            if (s.address == address) return {&s.value, false};
        }
    }

    std::size_t size() const { return count_; }
    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        count_ = 0;
    }

private:
    struct Slot {
        uint32_t address = 0;
        bool used = false;
        Value value{};
    };

    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t hash(uint32_t address) const {
        return static_cast<std::size_t>((uint64_t(address) * 0x9E3779B97F4A7C15ull) >> 32) & mask();
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.used) emplace(s.address, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};
