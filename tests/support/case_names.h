// Names of parameterised GoogleTest cases: each case is listed, run and
// reported by a name made from its own description, never by its index or a
// dump of its parameter's bytes.  A parameter type also gets a PrintTo in its
// own namespace (GoogleTest finds it there), so that "where GetParam() = ..."
// in a failure reads as the same description.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The text as a case name: letters and digits kept, every run of anything
// else one "_", none at the ends.
inline std::string case_name(std::string_view text) {
    std::string name;
    bool gap = false;
    for (char ch : text) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            if (gap && !name.empty()) name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "empty" : name;
}

// The name generator for parameters that describe themselves in `what`.
struct NamedByWhat {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return case_name(info.param.what);
    }
};
