// The layer's SDL3 functions by name, for tests that drive the layer itself
// whether or not a real SDL3 is installed.
#pragma once

#include <gtest/gtest.h>

#include "sys/sdl.h"
#include "sys/sdl3_abi.h"

template <typename F>
F layer_function(const char* name) {
    auto f = reinterpret_cast<F>(sdl3_layer_symbol(name));
    if (f == nullptr) ADD_FAILURE() << "the layer has no " << name;
    return f;
}

#define LAYER(name) layer_function<name##_fn>(#name)
