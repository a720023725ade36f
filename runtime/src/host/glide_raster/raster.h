// The processor rasteriser: draws a Glide batch into a colour buffer and a
// depth buffer at the render size, in horizontal bands spread over the
// worker pool.  Vertex positions are in 640x480 units and are multiplied by
// the scale here.
#pragma once

#include <cstdint>

#include "host/glide/glide_state.h"

class WorkerPool;

// The render size's buffers: `colour` holds width x height pixels
// 0x00RRGGBB, `depth` the w (1 / oow) of the nearest pixel drawn, rows top
// first.
struct RasterTarget {
    uint32_t* colour = nullptr;
    float* depth = nullptr;
    uint32_t width = 0, height = 0;
    unsigned scale = 1;
};

// Draws every triangle of the batch in order, then releases the snapshots'
// textures and empties the batch.  A snapshot index out of range stops the
// program (the batch is built so that it cannot happen).
void raster_batch(GlideBatch& batch, const RasterTarget& target, WorkerPool& pool);

// How raster_batch cuts the picture: participants and rows per band, for
// `triangles` queued and `workers` pool workers.  Small batches are drawn on
// the calling thread in 4 bands; larger ones in about four bands per
// participant, so that uneven bands balance out.
struct BandPlan {
    uint64_t participants = 1;
    uint32_t rows_per_band = 1;
};
BandPlan plan_bands(std::size_t triangles, uint64_t workers, uint32_t height);

// The mipmap level a triangle samples and the texel scales of that level.
struct TextureLevelChoice {
    unsigned level = 0;
    float s_scale = 1, t_scale = 1;  // Glide coordinate x w -> texels of the level
};
TextureLevelChoice choose_texture_level(const GlideTexture& texture, const GlideTriangle& triangle);
