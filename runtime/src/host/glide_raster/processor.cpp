// Glide drawn by the processor: two colour buffers and one depth buffer of
// the render size in host memory, the batch drawn by the rasteriser, and 2D
// from the linear frame buffer composed over them in chunks of rows, both on
// the worker pool.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/glide/renderer.h"
#include "host/glide_raster/raster.h"
#include "host/pool/pool.h"

namespace {

// Keeps Glide's buffers in ordinary memory as 0x00RRGGBB pixels and floats of depth. Triangles go
// to raster_batch, while 2D images are cut into chunks of rows that share_work hands to
// compose_rows, which skips key pixels and widens, scales and copies or blends the others. Saved
// cursor pixels and the optional base picture are plain copies, used by put_base_picture to
// restore a back buffer. Buffer indices are used unchecked and must be 0 or 1.
constexpr uint32_t kChunkRows = 8;  // image rows a 2D job takes at a time

// An RGB565 pixel as 0x00RRGGBB: each channel widened as floor(v x 255 / max).
inline uint32_t widen_565(uint16_t p) {
    const uint32_t r = ((p >> 11) & 31) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
    return r << 16 | g << 8 | b;
}

inline uint32_t narrow_to_565(uint32_t p) {
    // Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 becomes 0xFC08. A pixel from
    // widen_565 comes back exactly, so 2D that is copied and read again doesn't drift.
    return (p >> 8 & 0xF800) | (p >> 5 & 0x07E0) | (p >> 3 & 0x001F);
}

// One channel of a 2D pixel blended over the colour buffer, both on 0..1
// with alpha 1.
inline uint32_t blend_2d_channel(BlendFactors blend, float src, float dst) {
    // With alpha 1 on both sides, factors that depend on alpha come down to 0 or 1 and share the
    // constant cases. Source 2 with destination 0 multiplies the two colours: 0.5 and 0.5 give
    // 0.25, stored as 64.
    float sf, df;
    switch (blend.source) {
        case 0: case 5: case 7: case 15: sf = 0; break;
        case 2: sf = dst; break;
        case 6: sf = 1 - dst; break;
        default: sf = 1; break;
    }
    switch (blend.destination) {
        case 0: case 5: case 7: df = 0; break;
        case 2: case 15: df = src; break;
        case 6: df = 1 - src; break;
        default: df = 1; break;
    }
    // Two factors of 1 can add up past white, and without the clamp the sum would spill into the
    // neighbouring channel when blend_2d shifts it.
    const float v = std::clamp(src * sf + dst * df, 0.0f, 1.0f);
    return static_cast<uint32_t>(std::round(v * 255.0f));
}

inline uint32_t blend_2d(BlendFactors blend, uint32_t src, uint32_t dst) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const float s = static_cast<float>((src >> shift) & 255) / 255.0f;
        const float d = static_cast<float>((dst >> shift) & 255) / 255.0f;
        out |= blend_2d_channel(blend, s, d) << shift;
    }
    return out;
}

class ProcessorRenderer final : public GlideRenderer {
public:
    // depth_ is sized from the members width_ and height_, which therefore must stay declared
    // before it.
    ProcessorRenderer(unsigned scale, std::shared_ptr<WorkerPool> pool)
        : scale_(scale),
          width_(GLIDE_SCREEN_WIDTH * scale),
          height_(GLIDE_SCREEN_HEIGHT * scale),
          pool_(std::move(pool)),
          depth_(std::size_t{width_} * height_, 0.0f) {
        for (auto& c : colour_) c.assign(std::size_t{width_} * height_, 0);
    }

    const char* drawn_by() const override { return "processor"; }

    void draw_batch(GlideBatch& batch, unsigned back) override {
        raster_batch(batch, RasterTarget{colour_[back].data(), depth_.data(), width_, height_, scale_}, *pool_);
    }

    void clear(unsigned index, bool colour_mask, uint32_t colour, bool depth_mask, uint16_t depth) override {
        // Depth is kept as it is given, with infinity for 0xFFFF, unlike the OpenGL renderer,
        // which stores reciprocals. One depth buffer serves both colour buffers, so index plays no
        // part here.
        if (depth_mask)
            std::fill(depth_.begin(), depth_.end(),
                      depth == 0xFFFF ? std::numeric_limits<float>::infinity() : static_cast<float>(depth));
        // Dropping the top byte keeps the buffer in the 0x00RRGGBB form.
        if (colour_mask) std::fill(colour_[index].begin(), colour_[index].end(), colour & 0xFFFFFFu);
    }

    void draw_2d(unsigned index, std::span<const uint16_t> image, BlendFactors blend) override {
        std::vector<uint32_t> chunks;
        // Each entry is a chunk's first row: 0, 8, 16 and so on up to 472, which makes 60 chunks.
        for (uint32_t row = 0; row < GLIDE_SCREEN_HEIGHT; row += kChunkRows) chunks.push_back(row);
        uint32_t* target = colour_[index].data();
        // No two chunks touch the same render rows, so the jobs need no lock. The job refers to
        // local variables, so all chunks must be finished before share_work returns.
        share_work(*pool_, chunks, true, [&](uint32_t first) {
            compose_rows(target, image, blend, first, std::min(first + kChunkRows, GLIDE_SCREEN_HEIGHT));
        });
    }

    void read_rgb565(unsigned index, std::span<uint16_t> image) override {
        const uint32_t* c = colour_[index].data();
        // Takes the top left pixel of each scale x scale block, without averaging. At scale 2,
        // guest pixel (10, 5) is read from render pixel (20, 10). The image must have room for all
        // 640x480 pixels.
        for (uint32_t y = 0; y < GLIDE_SCREEN_HEIGHT; ++y)
            for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x)
                image[y * GLIDE_SCREEN_WIDTH + x] = static_cast<uint16_t>(
                    narrow_to_565(c[std::size_t{y} * scale_ * width_ + std::size_t{x} * scale_]));
    }

    // The region is in render pixels and must lie inside the buffer. An empty one stores nothing,
    // and put_base_picture then has no rows to put back.
    void save_cursor_region(unsigned back, const RenderRect& region) override {
        cursor_ = region;
        cursor_pixels_.clear();
        cursor_pixels_.reserve(std::size_t{region.width} * region.height);
        const uint32_t* c = colour_[back].data();
        for (uint32_t y = region.y; y < region.y + region.height; ++y) {
            const uint32_t* row = c + std::size_t{y} * width_ + region.x;
            cursor_pixels_.insert(cursor_pixels_.end(), row, row + region.width);
        }
    }

    void put_base_picture(unsigned back) override {
        if (!base_) {
            // Built from the front buffer on the first call and kept until forget_base_picture, so
            // later frames start from the same picture whatever has been drawn since.
            base_ = colour_[1 - back];
            // Puts the saved pixels back over the place where they were taken, so the base picture
            // doesn't contain the cursor.
            for (uint32_t r = 0; r < cursor_.height; ++r)
                std::copy_n(cursor_pixels_.begin() + std::size_t{r} * cursor_.width, cursor_.width,
                            base_->begin() + std::size_t{cursor_.y + r} * width_ + cursor_.x);
        }
        colour_[back] = *base_;
    }

    void forget_base_picture() override { base_.reset(); }

    std::optional<RgbPicture> capture_rgb(unsigned index) override {
        RgbPicture picture{width_, height_, {}};
        picture.rgb.reserve(colour_[index].size() * 3);
        for (uint32_t p : colour_[index]) {
            picture.rgb.push_back(static_cast<uint8_t>(p >> 16));
            picture.rgb.push_back(static_cast<uint8_t>(p >> 8));
            picture.rgb.push_back(static_cast<uint8_t>(p));
        }
        return picture;
    }

    GlideFrontBuffer picture(unsigned index) const override {
        // Hands out a pointer into the live buffer, not a copy, so later drawing shows through it
        // and it must not outlast the renderer.
        return GlideFrontBuffer{0, colour_[index].data(), width_, height_};
    }

private:
    // Image rows first .. end - 1 over their scale x scale render rows: each
    // run of non-key pixels widened, repeated `scale` times across, copied or
    // blended.
    void compose_rows(uint32_t* target, std::span<const uint16_t> image, BlendFactors blend, uint32_t first,
                      uint32_t end) const {
        const bool copy = blend.plain_write();
        for (uint32_t y = first; y < end; ++y) {
            const uint16_t* src = image.data() + std::size_t{y} * GLIDE_SCREEN_WIDTH;
            for (uint32_t x = 0; x < GLIDE_SCREEN_WIDTH; ++x) {
                // Key pixels are transparent: the render pixels below them stay as they are, even
                // when the image is copied without blending.
                if (src[x] == LFB_KEY) continue;
                const uint32_t p = widen_565(src[x]);
                for (uint32_t sy = 0; sy < scale_; ++sy) {
                    // The image row is scaled before sy is added: row 3 at scale 2 covers render
                    // rows 6 and 7.
                    uint32_t* row = target + (std::size_t{y} * scale_ + sy) * width_ + std::size_t{x} * scale_;
                    // Each render pixel is blended with its own old value, since the pixels under
                    // one guest pixel can differ at scales above 1.
                    for (uint32_t sx = 0; sx < scale_; ++sx) row[sx] = copy ? p : blend_2d(blend, p, row[sx]);
                }
            }
        }
    }

    unsigned scale_;
    uint32_t width_, height_;
    std::shared_ptr<WorkerPool> pool_;
    std::vector<uint32_t> colour_[2];
    std::vector<float> depth_;
    std::optional<std::vector<uint32_t>> base_;  // the base picture for frames of 2D only
    RenderRect cursor_;
    std::vector<uint32_t> cursor_pixels_;  // the saved cursor region, row after row
};

}  // namespace

std::unique_ptr<GlideRenderer> make_processor_renderer(unsigned scale, std::shared_ptr<WorkerPool> pool) {
    return std::make_unique<ProcessorRenderer>(scale, std::move(pool));
}
