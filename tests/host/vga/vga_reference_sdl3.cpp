#include "vga_reference.h"

#include <SDL3/SDL.h>

#include <cstring>

#include <gtest/gtest.h>

std::vector<uint16_t> sdl_rgb565(const uint8_t* source, int width, int height, int bits, const Dac& dac) {
    std::vector<uint16_t> out(size_t(width) * height);
    if (bits == 8) {
        SDL_Surface* s = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_INDEX8);
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) {
            auto six_to_eight = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
            colours[i] = {six_to_eight(dac[i][0]), six_to_eight(dac[i][1]), six_to_eight(dac[i][2]), 255};
        }
        SDL_SetPaletteColors(SDL_CreateSurfacePalette(s), colours, 0, 256);
        for (int y = 0; y < height; ++y) std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, source + y * width, width);
        SDL_Surface* converted = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGB565);
        for (int y = 0; y < height; ++y)
            std::memcpy(out.data() + y * width, static_cast<uint8_t*>(converted->pixels) + y * converted->pitch, 2 * width);
        SDL_DestroySurface(converted);
        SDL_DestroySurface(s);
        return out;
    }
    const SDL_PixelFormat format = bits == 15 ? SDL_PIXELFORMAT_XRGB1555 : bits == 16 ? SDL_PIXELFORMAT_RGB565
                                   : bits == 24 ? SDL_PIXELFORMAT_BGR24 : SDL_PIXELFORMAT_XRGB8888;
    const int bpp = (bits + 7) / 8;
    EXPECT_TRUE(SDL_ConvertPixels(width, height, format, source, width * bpp, SDL_PIXELFORMAT_RGB565, out.data(),
                                  width * 2))
        << SDL_GetError();
    return out;
}
