// Frame presentation and pacing: the one place where the game's picture
// reaches the window, and where window events are polled.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "host/gl/gl.h"

struct GuestContext;
struct GameWindow;

// Polls window events and presents the picture when one is due.
void present_frame(GuestContext& c);
// Sleeps until the next frame is due and records the frame time (seconds).
double pace_frame(GuestContext& c);

// The 2D picture: a DOS program's VGA frame, else the GDI frame, else the
// DirectDraw primary surface, always 640x480 RGB565; (pixels, pitch in
// bytes), or none when there is no picture.
std::optional<std::pair<const uint16_t*, uint32_t>> present_buffer(GuestContext& c);

// What draw_frame_source draws: a texture that holds the picture already,
// pixels to upload (rows top first), or the last picture drawn again.
struct FrameSource {
    enum Kind : uint8_t { TEXTURE = 0, PIXELS = 1, PREVIOUS = 2 } kind = PREVIOUS;
    GLuint texture = 0;
    uint32_t width = 0, height = 0;
    GLenum format = 0, type = 0;
    const void* pixels = nullptr;
};

// OpenGL back end: draws the source letterboxed into the back buffer, with
// the overlay surface blended over it when asked; nothing is shown yet.
void draw_frame_source(GameWindow& window, const FrameSource& source, bool overlay);
// SDL renderer back end: the streaming texture's picture letterboxed on
// black, the statistics overlay over it when on; nothing is shown yet.
void draw_streaming_picture(GameWindow& window);
// The statistics overlay, drawn with the window's SDL renderer.
void draw_stats_overlay(GameWindow& window);
// Adds a frame time to a ring of at most 120, dropping the oldest.
void push_frame_time(std::deque<float>& ring, float milliseconds);
