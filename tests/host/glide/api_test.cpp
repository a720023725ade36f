// The Glide names, the stub rule, the queries and the opening call.
#include <set>
#include <thread>

#include <fmt/format.h>

#include "glide_fixture.h"
#include "host/pool/thread_count.h"
#include "host/glide/glide_calls.h"
#include "host/pool/pool.h"
#include "sys/fatal.h"

namespace {


using GlideApi = GlideFixture;

// The whole table of names, each ending in its count of argument bytes. That count is how call()
// in the fixture knows how many words to push, so a wrong suffix here would fail in whichever test
// uses the name. The first test holds the list to fifty entries giving 46 handlers, so a new name
// changes that number too, unless it is an alias.
constexpr std::string_view kAllNames[] = {
    "_grSstQueryHardware@4", "_grSstQueryBoards@4", "_grSstWinOpen@28", "_grSstScreenWidth@0",
    "_grSstScreenHeight@0", "_grLfbLock@24", "_grLfbUnlock@8", "_grBufferClear@12", "_grBufferSwap@4",
    "_guColorCombineFunction@4", "_guFogGenerateLinear@12", "_guTexAllocateMemory@60", "_guTexDownloadMipMap@12",
    "_guTexSource@4", "_guTexMemReset@0", "_guTexMemQueryAvail@4", "_grTexMinAddress@4", "_grTexMaxAddress@4",
    "_grTexTextureMemRequired@8", "_grTexCalcMemRequired@16", "_grTexDownloadMipMap@16", "_grTexDownloadTable@12",
    "_grTexSource@16", "_grTexFilterMode@12", "_grTexClampMode@12", "_grColorCombine@20", "_grAlphaCombine@20",
    "_grAlphaBlendFunction@16", "_grAlphaTestFunction@4", "_grAlphaTestReferenceValue@4", "_grChromakeyMode@4",
    "_grChromakeyValue@4", "_grConstantColorValue@4", "_grCullMode@4", "_grDepthBufferMode@4",
    "_grDepthBufferFunction@4", "_grDepthMask@4", "_grColorMask@8", "_grFogMode@4", "_grFogColorValue@4",
    "_grFogTable@4", "_grClipWindow@16", "_grDrawTriangle@12", "_grAADrawTriangle@24",
    "_grDrawPolygonVertexList@8", "_grDrawPlanarPolygonVertexList@8", "_grAADrawPolygonVertexList@8",
    "_grDrawPolygon@12", "_grDrawPlanarPolygon@12", "_grAADrawPolygon@12"};

TEST_F(GlideApi, EachOfTheFiftyNamesHasItsOwnHandlerAndTheAliasesShareOne) {
    std::set<HleHandler> distinct;
    // The null check has to stop the test before the insert, since a null handler would otherwise
    // go into the set and count as one more distinct handler.
    for (std::string_view name : kAllNames) {
        HleHandler h = glide_export_handler(name);
        ASSERT_NE(h, nullptr) << name;
        distinct.insert(h);
        // None of them is the stub of its size, but for the one that is
        // that stub.
        const std::string other = "_grNotInTheTable@" + std::string(name.substr(name.rfind('@') + 1));
        // _grTexMinAddress@4 is left out because its handler is the four-byte stub itself: it
        // takes one argument and answers 0, which is just what the stub does.
        if (name != "_grTexMinAddress@4") {
            EXPECT_NE(h, glide_export_handler(other)) << name;
        }
    }
    // Fifty names less four that repeat another's handler give 46. The two comparisons below pin
    // one alias in each polygon family, the one with 12 argument bytes and the one with 8.
    EXPECT_EQ(distinct.size(), 46u);
    EXPECT_EQ(glide_export_handler("_grDrawPlanarPolygon@12"), glide_export_handler("_grDrawPolygon@12"));
    EXPECT_EQ(glide_export_handler("_grAADrawPolygonVertexList@8"),
              glide_export_handler("_grDrawPolygonVertexList@8"));
}

struct StubCase {
    std::string_view name;
    int bytes;  // -1: no handler
};

// The size after the @ must be a whole decimal number, a multiple of 4 and at most 64. A plus sign
// and leading zeros are accepted, so @+8 gives 8 and @0012 gives 12. 4294967296 is 2 to the 32nd
// and must be refused, not wrapped round to 0. The export lookup minds case, so the two respelled
// forms of _grSstWinOpen@28 get the 28-byte stub and answer 0, where the real handler answers 1.
TEST_F(GlideApi, NamesOutsideTheTableGetTheStubOfTheirArgumentSize) {
    const StubCase cases[] = {
        {"_grGlideInit@0", 0},       {"_grSstWinClose@0", 0},  {"_grGlideShutdown@+8", 8}, {"_grFoo@64", 64},
        {"_grFoo@0012", 12},         {"_grFoo@6", -1},         {"_grFoo@68", -1},          {"_grFoo@", -1},
        {"_grFoo", -1},              {"_grFoo@-4", -1},        {"_grFoo@4294967296", -1},  {"_grFoo@+", -1},
        {"_grFoo@4x", -1},           {"_GRSSTWINOPEN@28", 28}, {"_grsstwinopen@28", 28},
    };
    for (const StubCase& k : cases) {
        SCOPED_TRACE(k.name);
        HleHandler h = glide_export_handler(k.name);
        if (k.bytes < 0) {
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_NE(h, nullptr);
        // A value other than 0 goes in first, so the check on EAX shows that the stub wrote its 0.
        c.eax = 77;
        // The stack is built by hand because the number of words is only known at run time: 12
        // bytes make three words, 0 bytes none, and then the return address lies alone.
        std::vector<uint32_t> words(k.bytes / 4, 0xABCD);
        // Taken before anything is pushed, so equality afterwards means that the stub removed both
        // the return address and its arguments.
        const uint32_t esp = c.esp;
        for (uint32_t w : words) guest_push(c, w);
        guest_push(c, kReturnAddress);
        h(c);
        EXPECT_EQ(c.eax, 0u);
        EXPECT_EQ(c.next_eip, kReturnAddress);
        EXPECT_EQ(c.esp, esp);
        // Puts the stack back even when the check above failed, so one bad case doesn't shift the
        // ones after it.
        c.esp = esp;
    }
    EXPECT_EQ(glide_export_handler("_grAnything@4"), glide_export_handler("_grTexMinAddress@4"));
}

TEST_F(GlideApi, TheProcLookupMatchesWithoutRegardToCase) {
    for (std::string_view name : kAllNames) {
        std::string upper(name);
        // The cast to unsigned char is needed because toupper is undefined for a negative char.
        // The underscore, the @ and the digits come through unchanged.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(glide_proc_address(upper), glide_export_handler(name)) << upper;
        EXPECT_EQ(glide_proc_address(name), glide_export_handler(name)) << name;
    }
    // Names outside the table go by their size here as well, so both spellings reach the stub for
    // no arguments. The two refusals below show that ignoring case doesn't loosen the rest of the
    // name: 2 isn't a multiple of 4, and the last name has no size at all.
    EXPECT_EQ(glide_proc_address("_GRGLIDEINIT@0"), glide_export_handler("_grGlideInit@0"));
    EXPECT_EQ(glide_proc_address("_GRSSTWINOPEN@2"), nullptr);
    EXPECT_EQ(glide_proc_address("GRSSTWINOPEN"), nullptr);
}

TEST_F(GlideApi, TheQueriesAnswerAsOneFourMegabyteBoardOpenOrNot) {
    // The closed pass must come first, since nothing in the loop closes Glide again.
    for (bool opened : {false, true}) {
        if (opened) open();
        // Each pass takes new guest memory, so the open pass can't succeed on what the closed one
        // wrote. The 32 bytes hold the eight words compared below.
        const uint32_t record = scratch(32);
        EXPECT_EQ(call("_grSstQueryHardware@4", {record}), 1u);
        const uint32_t expected[] = {1, 0, 4, 2, 1, 0, 1, 4};
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(load_u32(c, record + 4 * i), expected[i]) << i;
        const uint32_t boards = scratch(4);
        EXPECT_EQ(call("_grSstQueryBoards@4", {boards}), 1u);
        EXPECT_EQ(load_u32(c, boards), 1u);
        EXPECT_EQ(call("_grSstScreenWidth@0"), 640u);
        EXPECT_EQ(call("_grSstScreenHeight@0"), 480u);
        EXPECT_EQ(call("_guTexMemQueryAvail@4"), 0x400000u);
        EXPECT_EQ(call("_grTexMinAddress@4"), 0u);
        EXPECT_EQ(call("_grTexMaxAddress@4"), 0x400000u);
    }
}

// No value stands for a variable that isn't set, which is a different case from one set to the
// empty string.
struct ScaleCase {
    std::optional<std::string> value;
    unsigned scale;
};

// A number outside the range is held to its nearer end, so 0 gives 1 and 9 gives 6. Text that
// isn't wholly an unsigned number gives the default of 3 instead, which covers -2, 2x and a value
// too large for 64 bits.
TEST_F(GlideApi, TheScaleComesFromTheEnvironmentHeldToOneToSix) {
    const ScaleCase cases[] = {{std::nullopt, 3}, {"abc", 3}, {"-2", 3}, {"", 3}, {"0", 1},  {"+4", 4},
                               {"9", 6},          {"1", 1},   {"6", 6},  {"2x", 3}, {"18446744073709551616", 3}};
    for (const ScaleCase& k : cases) {
        SCOPED_TRACE(k.value.value_or("(unset)"));
        ScopedEnv scale("RECOMP_SCALE", k.value), threads("RECOMP_THREADS", "1");
        // Every pass after the first opens a Glide that is already open, so this also checks that
        // the buffers are sized anew. Scale 6 gives 3840 by 2880.
        const std::string printed = stdout_of([&] { call("_grSstWinOpen@28"); });
        EXPECT_EQ(glide().scale, k.scale);
        EXPECT_EQ(glide().render_width, 640 * k.scale);
        EXPECT_EQ(glide().render_height, 480 * k.scale);
        EXPECT_EQ(printed, fmt::format("Glide at {}x{}, drawn by the processor\n", 640 * k.scale, 480 * k.scale));
        const auto picture = glide_front_buffer(c);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 640 * k.scale);
        EXPECT_EQ(picture->height, 480 * k.scale);
        ASSERT_NE(picture->pixels, nullptr);
        EXPECT_EQ(picture->pixels[0], 0u);
    }
}

// The workers are one fewer than the threads asked for.
struct ThreadsCase {
    std::optional<std::string> value;
    uint64_t workers;
};

TEST_F(GlideApi, TheThreadCountComesFromTheEnvironmentHeldToASaneRange) {
    // hardware_concurrency may answer 0 when it can't tell, and the subtraction below would then
    // wrap round to a huge unsigned count.
    const uint64_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const ThreadsCase cases[] = {{"1", 0},
                                 {"0", 0},
                                 {"8", 7},
                                 {"+2", 1},
                                 {"100000", MAX_POOL_THREADS - 1},
                                 {std::nullopt, std::min<uint64_t>(hardware, MAX_POOL_THREADS) - 1},
                                 {"many", std::min<uint64_t>(hardware, MAX_POOL_THREADS) - 1}};
    for (const ThreadsCase& k : cases) {
        SCOPED_TRACE(k.value.value_or("(unset)"));
        // Scale 1 keeps the buffers small, as only the pool matters here.
        ScopedEnv scale("RECOMP_SCALE", "1"), threads("RECOMP_THREADS", k.value);
        stdout_of([&] { call("_grSstWinOpen@28"); });
        EXPECT_EQ(glide().pool->workers(), k.workers);
    }
}

TEST_F(GlideApi, OpeningAllocatesTheFrameBufferBlocks) {
    open();
    const GlideState& g = glide();
    EXPECT_NE(g.lfb_block, g.depth_read_block);
    EXPECT_GE(g.lfb_block, 0x20000000u);
    // The step is a little under 4096, so the probes fall at a different offset in each page. It
    // needn't land on the last byte, which is why that one is checked by itself.
    for (uint32_t i = 0; i < LFB_BLOCK_SIZE; i += 4093) EXPECT_EQ(load_u8(c, g.depth_read_block + i), 0xFF) << i;
    EXPECT_EQ(load_u8(c, g.depth_read_block + LFB_BLOCK_SIZE - 1), 0xFF);
    // The depth block must start at or after the end of the other one, or the game's writes to the
    // frame buffer would change what a depth read gives.
    EXPECT_GE(g.depth_read_block, g.lfb_block + LFB_BLOCK_SIZE);
}

TEST_F(GlideApi, ASecondOpeningStartsAfreshAndKeepsTheWorkers) {
    open(1, 4);
    // Only compared later, to show that opening with the same thread count keeps the very same
    // pool.
    const WorkerPool* pool = glide().pool.get();
    const std::size_t threads = thread_count();
    // From here each call moves some part of the state off its start value, so that the second
    // opening has something to put back.
    call("_grAlphaBlendFunction@16", {1, 5});
    call("_grClipWindow@16", {10, 10, 20, 20});
    call("_grDepthMask@4", {1});
    call("_guTexAllocateMemory@60");
    glide().textures[7] = std::make_shared<GlideTexture>();
    call("_grBufferSwap@4");
    // Without a swap that really moved the back buffer to 1, the later check for 0 would prove
    // nothing.
    ASSERT_EQ(glide().back, 1u);

    open(1, 4);
    const GlideState& g = glide();
    EXPECT_EQ(g.settings, GlideSettings{});
    EXPECT_TRUE(g.allocations.empty());
    EXPECT_TRUE(g.textures.empty());
    EXPECT_EQ(g.back, 0u);
    EXPECT_EQ(g.swaps, 0u);
    EXPECT_EQ(g.pool.get(), pool);
    EXPECT_EQ(thread_count(), threads);

    // Another thread count makes another pool; the old workers end with it.
    open(1, 2);
    EXPECT_EQ(glide().pool->workers(), 1u);
    // Four threads meant three workers and two mean one, so the process ends up two threads below
    // the earlier count. Comparing with that count leaves out whatever other threads the test
    // program has.
    EXPECT_EQ(thread_count_settled(threads - 2), threads - 2);
}

TEST_F(GlideApi, WhileClosedTheCallsOnlyAnswer) {
    const uint32_t v = vertex(1, 1);
    const std::string_view setters[] = {"_grColorCombine@20", "_grAlphaCombine@20", "_grAlphaBlendFunction@16",
                                        "_grCullMode@4",      "_grDepthMask@4",     "_grClipWindow@16",
                                        "_grTexFilterMode@12", "_grTexClampMode@12", "_guTexMemReset@0",
                                        "_grBufferClear@12",  "_guColorCombineFunction@4"};
    // Five words are given to every name, and call() cuts the list to the declared number:
    // _grCullMode@4 gets one, _guTexMemReset@0 none.
    for (std::string_view name : setters) EXPECT_EQ(call(name, {1, 1, 1, 1, 1}), 0u) << name;
    EXPECT_EQ(call("_grDrawTriangle@12", {v, v, v}), 0u);
    EXPECT_EQ(call("_guTexAllocateMemory@60"), 0u);
    EXPECT_EQ(call("_grBufferSwap@4"), 0u);
    // None of the calls above may create the state as a side effect, and the three queries that
    // follow must give an empty result, not figures of zero.
    EXPECT_EQ(c.host->glide, nullptr);
    EXPECT_FALSE(glide_frame_stats(c));
    EXPECT_FALSE(glide_capture_rgb(c));
    EXPECT_FALSE(glide_front_buffer(c));

    const uint32_t info = scratch(20);
    // Buffer 2 is the depth buffer. Reading it while closed is answered with 0, unlike the colour
    // buffer locks below, which are fatal.
    EXPECT_EQ(call("_grLfbLock@24", {0, 2, 0, 0, 0, info}), 0u);
    FatalErrorsThrow throw_here;
    for (uint32_t type : {0u, 1u}) {
        try {
            // A throw leaves call_with() before it restores the guest stack pointer. That does no
            // harm here, since each call measures from the stack pointer it finds.
            call("_grLfbLock@24", {type, 1, 0, 0, 0, info});
            ADD_FAILURE() << "a lock of a closed Glide went on";
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), "Glide isn't open");
        }
    }
    EXPECT_THROW(call("_grLfbUnlock@8", {1, 1}), FatalError);
}

TEST_F(GlideApi, TheFrameFiguresStartAtZeroAndTheReportTotalsReset) {
    open();
    auto stats = glide_frame_stats(c);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->swaps, 0u);
    EXPECT_EQ(stats->blended_last, 0u);
    EXPECT_EQ(stats->copied_last, 0u);
    call("_grBufferSwap@4");
    call("_grBufferSwap@4");
    // The totals are set by hand, so the reset has known values to clear without any 2D having to
    // be drawn.
    glide().seconds_on_2d = 2;
    glide().locks_2d = 3;
    glide().layer_mode_changes = 4;
    stats = glide_frame_stats(c);
    EXPECT_EQ(stats->swaps, 2u);
    EXPECT_EQ(stats->locks_2d, 3);
    EXPECT_GT(stats->longest_frame_seconds, 0);
    reset_glide_report_totals(c);
    stats = glide_frame_stats(c);
    // The swap count runs on through a reset; it isn't one of the report totals.
    EXPECT_EQ(stats->swaps, 2u);
    EXPECT_EQ(stats->seconds_on_2d, 0);
    EXPECT_EQ(stats->locks_2d, 0);
    EXPECT_EQ(stats->layer_mode_changes, 0);
    EXPECT_EQ(stats->longest_frame_seconds, 0);
    EXPECT_EQ(stats->seconds_drawing, 0);
}

}  // namespace
