// The linear frame buffer: locks, 2D drawn over 3D, its layers, the base
// picture of frames that draw only 2D, and the saved cursor region.
#include <fmt/format.h>

#include "glide_fixture.h"
#include "host/glide/glide_calls.h"
#include "host/glide/renderer.h"

namespace {

constexpr uint32_t kWrite = 1, kRead = 0;
constexpr uint32_t kFront = 0, kBack = 1, kDepth = 2;

class GlideLfb : public GlideFixture {
protected:
    // Locks and gives the frame buffer's guest address from the description.
    uint32_t lock(uint32_t type, uint32_t buffer, uint32_t pipeline = 1) {
        const uint32_t info = scratch(20);
        store_u32(c, info, 20);
        EXPECT_EQ(call("_grLfbLock@24", {type, buffer, 0, 0, pipeline, info}), 1u);
        EXPECT_EQ(load_u32(c, info), 20u);  // the size field is the game's
        EXPECT_EQ(load_u32(c, info + 8), 2048u);
        EXPECT_EQ(load_u32(c, info + 12), 0u);
        EXPECT_EQ(load_u32(c, info + 16), 0u);
        return load_u32(c, info + 4);
    }
    void unlock(uint32_t type, uint32_t buffer) { EXPECT_EQ(call("_grLfbUnlock@8", {type, buffer}), 1u); }
    void put(uint32_t lfb, uint32_t x, uint32_t y, uint16_t v) { store_u16(c, lfb + y * 2048 + 2 * x, v); }
    uint16_t get(uint32_t lfb, uint32_t x, uint32_t y) { return load_u16(c, lfb + y * 2048 + 2 * x); }

    const uint32_t* buffer(unsigned index) { return glide().renderer->picture(index).pixels; }
    // Render pixel (x, y) of the back and the front colour buffer.
    uint32_t back(uint32_t x, uint32_t y) { return buffer(glide().back)[std::size_t{y} * glide().render_width + x]; }
    uint32_t front(uint32_t x, uint32_t y) {
        return buffer(glide().front())[std::size_t{y} * glide().render_width + x];
    }
    // Clears the back buffer as 3D drawing does.
    void clear(uint32_t colour) { call("_grBufferClear@12", {colour, 0, 0}); }
    void swap() { call("_grBufferSwap@4"); }
};

TEST_F(GlideLfb, AWriteLockWithNothingWrittenChangesNothing) {
    open(2);
    clear(0x203040);
    const uint32_t lfb = lock(kWrite, kBack);
    EXPECT_EQ(lfb, glide().lfb_block);
    for (uint32_t y : {0u, 479u})
        for (uint32_t x : {0u, 639u, 640u, 1023u}) EXPECT_EQ(get(lfb, x, y), LFB_KEY);
    unlock(kWrite, kBack);
    for (uint32_t y = 0; y < 960; y += 37)
        for (uint32_t x = 0; x < 1280; x += 41) ASSERT_EQ(back(x, y), 0x203040u);
    swap();
    EXPECT_EQ(glide_frame_stats(c)->copied_last, 0u);
    EXPECT_EQ(glide_frame_stats(c)->blended_last, 0u);
}

TEST_F(GlideLfb, WithoutThePixelPipelineTheUnlockCopiesEachPixelAsAScaledBlock) {
    open(2);
    clear(0);
    const uint32_t lfb = lock(kWrite, kBack, 0);
    for (uint32_t i = 0; i < 100; ++i) put(lfb, 3 * i, i, 0xF800);
    unlock(kWrite, kBack);
    for (uint32_t i = 0; i < 100; ++i)
        for (uint32_t d : {0u, 1u}) {
            ASSERT_EQ(back(6 * i + d, 2 * i), 0xFF0000u) << i;
            ASSERT_EQ(back(6 * i + d, 2 * i + 1), 0xFF0000u) << i;
        }
    EXPECT_EQ(back(2, 0), 0u);
    swap();
    EXPECT_EQ(glide_frame_stats(c)->copied_last, 100u);
    EXPECT_EQ(glide_frame_stats(c)->blended_last, 0u);
}

TEST_F(GlideLfb, ABlendChangeDuringALockStartsANewLayer) {
    open(1);
    clear(0x000000);
    const uint32_t lfb = lock(kWrite, kBack);
    for (uint32_t i = 0; i < 10; ++i) put(lfb, i, 0, 0x001F);
    call("_grAlphaBlendFunction@16", {1, 5, 0, 0});
    for (uint32_t i = 0; i < 20; ++i) put(lfb, i, 1, 0x07E0);
    unlock(kWrite, kBack);
    // Source alpha is 1 for 2D, so (1, 5) draws the pixels as they are.
    EXPECT_EQ(back(0, 0), 0x0000FFu);
    EXPECT_EQ(back(19, 1), 0x00FF00u);
    swap();
    EXPECT_EQ(glide_frame_stats(c)->copied_last, 10u);
    EXPECT_EQ(glide_frame_stats(c)->blended_last, 20u);
    EXPECT_EQ(glide_frame_stats(c)->layer_mode_changes, 1);
}

TEST_F(GlideLfb, APixelRewrittenUnderAnotherModeIsDrawnInTheOrderWritten) {
    open(1);
    clear(0x000000);
    const uint32_t lfb = lock(kWrite, kBack);
    put(lfb, 5, 5, 0x0010);  // blue 16 -> 131, copied
    call("_grAlphaBlendFunction@16", {4, 4, 0, 0});  // additive
    put(lfb, 5, 5, 0x8000);  // red 16 -> 131, added over what is there
    unlock(kWrite, kBack);
    EXPECT_EQ(back(5, 5), 0x830083u);
}

TEST_F(GlideLfb, TheColourCombineInvertInvertsThe2d) {
    open(1);
    clear(0x000000);
    call("_grColorCombine@20", {1, 0, 0, 0, 1});
    const uint32_t lfb = lock(kWrite, kBack);
    put(lfb, 0, 0, 0x07E0);  // inverted it would be the key: drawn as 0xF81E
    put(lfb, 1, 0, 0x0000);  // inverted: white
    unlock(kWrite, kBack);
    EXPECT_EQ(back(0, 0), 0xFF00F6u);
    EXPECT_EQ(back(1, 0), 0xFFFFFFu);

    // The invert changing during a lock is a new layer mode.
    const uint32_t again = lock(kWrite, kBack);
    put(again, 2, 0, 0x0000);
    call("_grColorCombine@20", {1, 0, 0, 0, 0});
    put(again, 3, 0, 0x0000);
    unlock(kWrite, kBack);
    EXPECT_EQ(back(2, 0), 0xFFFFFFu);
    EXPECT_EQ(back(3, 0), 0x000000u);
}

TEST_F(GlideLfb, AFrameOf2dOnlyStartsFromTheLast3dPictureWithoutTheOldCursor) {
    open(2);
    c.host->cursor_position[0] = 100;
    c.host->cursor_position[1] = 100;
    // Frame 1: 3D, then the cursor and a mark far from it drawn as 2D.
    clear(0x0000FF);
    uint32_t lfb = lock(kWrite, kBack);
    for (uint32_t y = 100; y < 105; ++y)
        for (uint32_t x = 100; x < 105; ++x) put(lfb, x, y, 0xFFFF);
    put(lfb, 80, 100, 0xFFFF);  // more than 16 pixels left of the cursor
    put(lfb, 140, 100, 0xFFFF);  // more than 32 pixels right of it
    unlock(kWrite, kBack);
    swap();

    // Frame 2: only 2D, the cursor elsewhere.
    c.host->cursor_position[0] = 300;
    c.host->cursor_position[1] = 200;
    lfb = lock(kWrite, kBack);
    put(lfb, 300, 200, 0xFFFF);
    unlock(kWrite, kBack);
    swap();
    EXPECT_EQ(front(200, 200), 0x0000FFu);  // the old cursor is gone
    EXPECT_EQ(front(209, 209), 0x0000FFu);
    EXPECT_EQ(front(600, 400), 0xFFFFFFu);  // the new one is there
    EXPECT_EQ(front(160, 200), 0xFFFFFFu);  // marks outside the saved region stay
    EXPECT_EQ(front(280, 200), 0xFFFFFFu);
    EXPECT_EQ(front(10, 10), 0x0000FFu);

    // Frame 3, again only 2D: still built on frame 1's picture.
    lfb = lock(kWrite, kBack);
    unlock(kWrite, kBack);
    swap();
    EXPECT_EQ(front(600, 400), 0x0000FFu);
    EXPECT_EQ(front(200, 200), 0x0000FFu);
    EXPECT_EQ(front(160, 200), 0xFFFFFFu);
}

TEST_F(GlideLfb, ACursorFarOutsideTheScreenSavesNoRegion) {
    open(3);
    clear(0x00FF00);
    // The cursor's box is worked out in signed 64 bits: none of these wraps
    // round to a region on screen.
    const uint32_t cases[][2] = {{0xFFFFFFFF, 5}, {5, 0xFFFFFFF0}, {0x80000000, 0x80000000}, {0x55555556, 10}};
    for (const auto& pos : cases) {
        c.host->cursor_position[0] = pos[0];
        c.host->cursor_position[1] = pos[1];
        const uint32_t lfb = lock(kWrite, kBack);
        put(lfb, 600, 400, 0xFFFF);
        unlock(kWrite, kBack);
    }
    swap();
    lock(kWrite, kBack);
    unlock(kWrite, kBack);
    swap();
    // Nothing was saved, so nothing was put back over the 2D.
    EXPECT_EQ(front(1800, 1200), 0xFFFFFFu);
    EXPECT_EQ(front(0, 0), 0x00FF00u);
}

TEST_F(GlideLfb, ReadLocksGiveTheColourBufferAt640x480) {
    open(3);
    clear(0x000000);
    call("_guColorCombineFunction@4", {1});
    call("_grConstantColorValue@4", {0xFF84C2F8});
    call("_grDrawTriangle@12", {vertex(0, 0), vertex(640, 0), vertex(0, 480)});
    swap();
    const uint32_t lfb = lock(kRead, kFront);
    EXPECT_EQ(lfb, glide().lfb_block);
    // 0x84C2F8 as RGB565: red 0x84 >> 3, green 0xC2 >> 2, blue 0xF8 >> 3.
    const uint16_t colour = (0x84 >> 3) << 11 | (0xC2 >> 2) << 5 | (0xF8 >> 3);
    EXPECT_EQ(get(lfb, 0, 0), colour);
    EXPECT_EQ(get(lfb, 100, 100), colour);
    EXPECT_EQ(get(lfb, 639, 479), 0);
    EXPECT_EQ(get(lfb, 640, 0), LFB_KEY);
    EXPECT_EQ(get(lfb, 1023, 479), LFB_KEY);
    unlock(kRead, kFront);

    // The depth buffer reads as the farthest depth everywhere.
    const uint32_t depth = lock(kRead, kDepth);
    EXPECT_EQ(depth, glide().depth_read_block);
    EXPECT_EQ(get(depth, 0, 0), 0xFFFF);
    EXPECT_EQ(get(depth, 639, 479), 0xFFFF);
}

TEST_F(GlideLfb, AReadDuringAPendingWriteLockSeesTheWritesAndTakesNoneForItself) {
    for (uint32_t pipeline : {0u, 1u}) {
        SCOPED_TRACE(pipeline);
        open(2);
        clear(0x000000);
        const uint32_t lfb = lock(kWrite, kBack, pipeline);
        put(lfb, 10, 10, 0xF800);
        const uint32_t read = lock(kRead, kBack);
        EXPECT_EQ(get(read, 10, 10), 0xF800);  // the pending write is there
        EXPECT_EQ(get(read, 11, 10), 0x0000);
        unlock(kRead, kBack);
        put(lfb, 20, 10, 0x07E0);
        unlock(kWrite, kBack);
        EXPECT_EQ(back(20, 20), 0xFF0000u);
        EXPECT_EQ(back(40, 20), 0x00FF00u);
        swap();
        // One pixel before the read, one after: the read picture itself is
        // not 2D of the game's.
        EXPECT_EQ(glide_frame_stats(c)->copied_last, 2u);
    }
}

TEST_F(GlideLfb, ASwapDuringAWriteLockComposesItAndLeavesItPending) {
    open(1);
    clear(0x000000);
    const uint32_t lfb = lock(kWrite, kBack);
    put(lfb, 1, 1, 0xFFFF);
    swap();
    EXPECT_EQ(front(1, 1), 0xFFFFFFu);
    EXPECT_TRUE(glide().write_lock);
    EXPECT_EQ(glide_frame_stats(c)->copied_last, 1u);
    put(lfb, 2, 2, 0xFFFF);
    unlock(kWrite, kBack);
    EXPECT_FALSE(glide().write_lock);
    EXPECT_EQ(back(2, 2), 0xFFFFFFu);
}

TEST_F(GlideLfb, LayerIndicesStopAt255) {
    open(1);
    clear(0x000000);
    const uint32_t lfb = lock(kWrite, kBack);
    for (uint32_t i = 0; i < 300; ++i) {
        call("_grAlphaBlendFunction@16", {4, 100 + i, 0, 0});
        put(lfb, i, 0, 0x0001);
    }
    EXPECT_LE(glide().layers->modes.size(), 256u);
    EXPECT_EQ(glide().layers->current, 255);
    unlock(kWrite, kBack);
    // Destination factor 100 and above is one: each pixel adds blue 8.
    EXPECT_EQ(back(0, 0), 0x000008u);
    EXPECT_EQ(back(299, 0), 0x000008u);
}

TEST_F(GlideLfb, TheTracesNameLocksAndLayers) {
    open(1);
    c.import_trace_filter = "lfb";
    call("_grDrawTriangle@12", {vertex(0, 0), vertex(10, 0), vertex(0, 10)});
    std::string printed = stdout_of([&] {
        const uint32_t lfb = lock(kWrite, kBack);
        put(lfb, 4, 7, 0x1234);
        put(lfb, 9, 8, 0x1234);
        unlock(kWrite, kBack);
    });
    EXPECT_EQ(printed, fmt::format("lfb lock kind 1 buffer 1 mode 0 origin 0 pipeline 1 from {:#x} frame 0 3d false "
                                   "queued true\n"
                                   "lfb unlock buffer 1: 2 pixels written, x 4-9, y 7-8, blend [4, 0]\n",
                                   kReturnAddress));
    c.import_trace_filter = "tally";
    printed = stdout_of([&] { lock(kRead, kDepth); });
    EXPECT_EQ(printed, fmt::format("lfb lock kind 0 buffer 2 mode 0 origin 0 pipeline 1 from {:#x} frame 0 3d true "
                                   "queued false\n",
                                   kReturnAddress));
}

}  // namespace
