// Batches on the graphics card: the triangles cut into runs of equal state,
// all of a batch's vertices uploaded at once and each run drawn with one
// call; the Glide textures' OpenGL copies, made on first use and let go at
// the swap after nothing else holds them.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "host/glide_gl/glide_gl.h"
#include "sys/fatal.h"

// Less and greater trade places: Glide's 1, less, becomes GL_GREATER and its 4, greater, GL_LESS,
// as a depth that runs opposite to Glide's needs. Equal, not equal, never and always keep their
// meaning.
GLenum gl_depth_function(uint32_t glide_function) {
    switch (glide_function) {
        case 0: return GL_NEVER;
        case 1: return GL_GREATER;
        case 2: return GL_EQUAL;
        case 3: return GL_GEQUAL;
        case 4: return GL_LESS;
        case 5: return GL_NOTEQUAL;
        case 6: return GL_LEQUAL;
        default: return GL_ALWAYS;
    }
}

// Factor 2 means the other side's colour, which for a source is the destination's. Factors 3 and 7
// use destination alpha, taken as 1 throughout, so they become one and zero.
GLenum gl_source_factor(uint32_t glide_factor) {
    switch (glide_factor) {
        case 0: case 7: return GL_ZERO;
        case 1: return GL_SRC_ALPHA;
        case 2: return GL_DST_COLOR;
        case 5: return GL_ONE_MINUS_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

// Differs from the source table in factors 2 and 6, which here mean the source's colour, and in
// 15, which is treated like 2 instead of as one.
GLenum gl_destination_factor(uint32_t glide_factor) {
    switch (glide_factor) {
        case 0: case 7: return GL_ZERO;
        case 1: return GL_SRC_ALPHA;
        case 2: case 15: return GL_SRC_COLOR;
        case 5: return GL_ONE_MINUS_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_COLOR;
        default: return GL_ONE;
    }
}

GlRect gl_scissor(const std::array<uint32_t, 4>& clip, unsigned scale) {
    // 64-bit signed values let the differences below go negative and the products grow without
    // wrapping, whatever the unsigned clip holds.
    const int64_t s = scale, width = int64_t{GLIDE_SCREEN_WIDTH} * s, height = int64_t{GLIDE_SCREEN_HEIGHT} * s;
    const int64_t min_x = clip[0], min_y = clip[1];
    const int64_t x = std::min(min_x * s, width), y = std::min(min_y * s, height);
    // The clip {10, 20, 110, 70} at scale 2 becomes x 20, y 40, width 200, height 100. A reversed
    // window gives width 0, never a negative one, which OpenGL rejects. Rows are not flipped: clip
    // row 0 is y 0.
    const int64_t w = std::clamp((int64_t{clip[2]} - min_x) * s, int64_t{0}, width - x);
    const int64_t h = std::clamp((int64_t{clip[3]} - min_y) * s, int64_t{0}, height - y);
    return {static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h)};
}

void split_runs(const GlideBatch& batch, std::size_t first, std::size_t end, std::vector<float>& vertices,
                std::vector<GlRun>& runs) {
    vertices.clear();
    runs.clear();
    // draw_batch passes an end that may lie past the last triangle.
    end = std::min(end, batch.triangles.size());
    for (std::size_t i = first; i < end; ++i) {
        const GlideTriangle& t = batch.triangles[i];
        if (t.state >= batch.states.size())
            fatal_error(fmt::format("a queued triangle has render state {} of {}", t.state, batch.states.size()));
        const GlideVertex* v = t.v;
        // Twice the signed area, computed in double to keep thin triangles accurate. Its sign
        // gives the winding: (0,0), (10,0), (0,10) yields +100.
        const double area = static_cast<double>(v[1].x - v[0].x) * static_cast<double>(v[2].y - v[0].y) -
                            static_cast<double>(v[1].y - v[0].y) * static_cast<double>(v[2].x - v[0].x);
        // Triangles without area cover nothing, and a NaN or infinite coordinate makes the area
        // non-finite, so neither reaches OpenGL.
        if (area == 0 || !std::isfinite(area)) continue;
        const uint32_t cull = batch.states[t.state].settings.cull_mode;
        // Mode 1 drops negative areas and mode 2 positive ones; other modes keep both.
        if ((cull == 1 && area < 0) || (cull == 2 && area > 0)) continue;
        // The run's start is counted in vertices, not floats, as glDrawArrays expects. The nine
        // floats pushed next must stay in step with GL_VERTEX_FLOATS.
        const auto at = static_cast<uint32_t>(vertices.size() / GL_VERTEX_FLOATS);
        for (const GlideVertex& p : t.v) vertices.insert(vertices.end(), {p.x, p.y, p.oow, p.r, p.g, p.b, p.a, p.sow, p.tow});
        // Skipped triangles add no vertices, so a run stays contiguous across them. States 0, 0,
        // 1, 0 give runs of 6, 3 and 3 vertices starting at 0, 6 and 9; the last does not join the
        // first, which keeps the drawing order.
        if (!runs.empty() && runs.back().state == t.state) runs.back().count += 3;
        else runs.push_back({t.state, at, 3});
    }
}

// Counts the leading levels that form a proper mipmap chain and stops at the first that does not;
// later levels are then unused even if well formed.
std::size_t usable_levels(const GlideTexture& texture) {
    std::size_t n = 0;
    for (; n < texture.levels.size() && n < GL_MAX_TEXTURE_LEVELS; ++n) {
        const GlideTexture::Level& level = texture.levels[n];
        const uint64_t w = level.width, h = level.height;
        // A power of two has a single bit set, so w & (w - 1) is 0 for it: 64 & 63 is 0, but 48 &
        // 47 is 32.
        if (w < 1 || h < 1 || w > 256 || h > 256 || (w & (w - 1)) != 0 || (h & (h - 1)) != 0) break;
        // The upload reads width x height pixels through a bare pointer, so a shorter array would
        // be read past its end.
        if (level.pixels.size() < w * h) break;
        if (n > 0) {
            const GlideTexture::Level& above = texture.levels[n - 1];
            // Each level must halve the one above, with a side of 1 staying 1: 4x1, 2x1, 1x1.
            if (w != std::max<uint64_t>(above.width / 2, 1) || h != std::max<uint64_t>(above.height / 2, 1)) break;
        }
    }
    return n;
}

// Returns the index so that the check can sit inside the subscript that uses it.
unsigned GlideGl::check_index(unsigned index) {
    if (index > 1) fatal_error(fmt::format("Glide has no colour buffer {}", index));
    return index;
}

void GlideGl::draw_batch(unsigned back, const GlideBatch& batch) {
    const GlRenderTarget& target = colour_[check_index(back)];
    // Large batches go up in slices, drawn in queue order, so blending sees the triangles in the
    // order the game sent them.
    for (std::size_t first = 0; first < batch.triangles.size(); first += GL_MAX_TRIANGLES_PER_UPLOAD) {
        split_runs(batch, first, first + GL_MAX_TRIANGLES_PER_UPLOAD, vertices_, runs_);
        // Every triangle of the slice may have been dropped; there is then nothing to upload.
        if (runs_.empty()) continue;
        gl_.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl_.glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
        gl_.glUseProgram(program_);
        gl_.glBindVertexArray(vertex_array_);
        gl_.glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
        // Gives the buffer a new store for each slice; draws already issued keep the contents they
        // were issued with.
        gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                         vertices_.data(), GL_STREAM_DRAW);
        gl_.glActiveTexture(GL_TEXTURE0);
        for (const GlRun& run : runs_) {
            set_run_state(batch.states[run.state]);
            gl_.glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run.first), static_cast<GLsizei>(run.count));
        }
    }
}

GLuint GlideGl::texture_for(const std::shared_ptr<const GlideTexture>& texture) {
    // Found by address. The entry's own share keeps the texture alive, so the address cannot pass
    // to another texture while the entry exists.
    if (auto found = textures_.find(texture.get()); found != textures_.end()) return found->second.id;
    const std::size_t levels = usable_levels(*texture);
    const GLuint id = create_texture(gl_, GL_LINEAR);
    for (std::size_t i = 0; i < levels; ++i) {
        const GlideTexture::Level& level = texture->levels[i];
        gl_.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), GL_RGBA8, static_cast<GLsizei>(level.width),
                         static_cast<GLsizei>(level.height), 0, GL_BGRA, GL_UNSIGNED_BYTE, level.pixels.data());
    }
    // Tells OpenGL where the chain ends. Without it, a chain that stops before 1x1 would be
    // incomplete for mipmapped sampling.
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    // The level chosen at any scale is the one chosen at 640x480.
    gl_.glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, std::log2(static_cast<float>(scale_)));
    textures_.emplace(texture.get(), MappedTexture{id, texture});
    return id;
}

void GlideGl::release_textures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A count of 1 means the share in this map is the last: no Glide key and no queued state
        // holds the texture any more.
        if (it->second.share.use_count() == 1) {
            // The id lives in the entry, so the OpenGL texture is deleted before the entry is
            // erased. erase returns the next position, which is why the loop header does not
            // advance.
            gl_.glDeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}
