// The address of a named symbol in the tables of an oracle module's
// generated symbols header (its functions, its objects, ...).
#pragma once

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

template <typename... Tables>
uint32_t oracle_symbol(const char* name, const Tables&... tables) {
    uint32_t address = 0;
    bool found = false;
    auto look = [&](const auto& table) {
        for (const auto& s : table)
            if (!found && std::strcmp(s.name, name) == 0) {
                address = s.address;
                found = true;
            }
    };
    (look(tables), ...);
    if (!found) ADD_FAILURE() << "no symbol " << name;
    return address;
}
