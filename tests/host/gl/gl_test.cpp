// Loading the OpenGL table through a stand-in lookup, the driver's text, and
// the letterbox arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/gl/gl.h"

namespace {

// The names asked for, and one name the stand-in lacks.
std::vector<std::string> asked;
const char* missing = nullptr;

// Serves as a non-null address for the table; the tests don't call through it.
void any_function() {}
// Returns a pointer to a function without parameters. The name is noted before it is refused, so a
// missing name is the last one in the list.
void (*stand_in(const char* name))() {
    asked.emplace_back(name);
    if (missing && std::strcmp(name, missing) == 0) return nullptr;
    return any_function;
}

TEST(GlFunctions, AllFiftySixAreLoadedInTableOrder) {
    asked.clear();
    missing = nullptr;
    auto gl = load_gl_functions(stand_in);
    ASSERT_TRUE(gl.has_value());
    // Must stop the test on a wrong count, since asked[25] below isn't range-checked.
    ASSERT_EQ(asked.size(), 56u);
    EXPECT_EQ(asked.front(), "glViewport");
    EXPECT_EQ(asked[25], "glBlitFramebuffer");
    EXPECT_EQ(asked.back(), "glGetError");
    EXPECT_NE(gl->glGetError, nullptr);
}

TEST(GlFunctions, AMissingFunctionIsNamedOnceAndEndsTheLookup) {
    // The first, a middle and the last name of the table, so that stopping is checked at both
    // ends.
    for (const char* name : {"glViewport", "glBlitFramebuffer", "glGetError"}) {
        asked.clear();
        missing = name;
        ::testing::internal::CaptureStderr();
        auto gl = load_gl_functions(stand_in);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(gl.has_value()) << name;
        EXPECT_EQ(printed, std::string("this OpenGL has no ") + name + "\n");
        EXPECT_EQ(asked.back(), name) << "nothing after it is asked for";
    }
}

TEST(GlText, InvalidUtf8BecomesReplacementCharacters) {
    // Valid sequences pass unchanged. In the overlong and surrogate cases each rejected byte gives
    // its own U+FFFD: C0 AF becomes two, ED A0 80 three. A lone C3 at the end gives one.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", "\xE2\x82\xAC and \xF0\x9F\x98\x80"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case& k : cases) EXPECT_EQ(lossy_utf8(k.in), k.out) << k.in;
}

TEST(Letterbox, FitsTheLargestRectangleOfTheAspect) {
    // Sizes and offsets are rounded down. For 1000x500 the width is 500 * 640 / 480 = 666 and the
    // left edge (1000 - 666) / 2 = 167; for 500x1000 the top is (1000 - 375) / 2 = 312. An empty
    // window is treated as 1x1, whose height of 0.75 becomes 0.
    struct Case {
        int w, h, aw, ah;
        ViewportRect expected;
    } cases[] = {
        {1920, 1080, 640, 480, {240, 0, 1440, 1080}},
        {0, 0, 640, 480, {0, 0, 1, 0}},
        {1000, 500, 640, 480, {167, 0, 666, 500}},
        {500, 1000, 640, 480, {0, 312, 500, 375}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {800, 480, 640, 480, {80, 0, 640, 480}},
        {640, 600, 640, 480, {0, 60, 640, 480}},
        {1, 1, 640, 480, {0, 0, 1, 0}},
        {100000, 100000, 640, 480, {0, 12500, 100000, 75000}},
    };
    for (const Case& k : cases) EXPECT_EQ(letterbox_fit(k.w, k.h, k.aw, k.ah), k.expected) << k.w << "x" << k.h;
}

}  // namespace
