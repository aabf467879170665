#pragma once
// Owned SDL surfaces and colours with alpha. Every surface the program creates
// is held by a SurfacePtr; freeing one after SDL_Quit is harmless.
#include <SDL.h>

#include <cstdint>
#include <memory>

#include "ui/style/palette.h"

namespace quillbrook {

// A colour with an alpha channel. On a surface without alpha the alpha is ignored.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr Rgba() = default;
    constexpr Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
        : r(r), g(g), b(b), a(a) {}
    // Implicit so that every palette colour can be passed where an Rgba is taken.
    constexpr Rgba(Rgb c, std::uint8_t a = 255) : r(c.r), g(c.g), b(c.b), a(a) {}
    constexpr Rgb rgb() const { return {r, g, b}; }
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Clamps an int into one 8-bit channel.
constexpr std::uint8_t channel(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// An opaque surface in the window's usual format (XRGB8888), black. Throws on failure.
SurfacePtr make_surface(int w, int h);
// A surface with per-pixel alpha (ARGB8888, blend mode BLEND), fully transparent.
// Shapes drawn onto it replace pixels; blitting it blends it over the target.
SurfacePtr make_alpha_surface(int w, int h);

// The pixel value of a colour in a surface's format.
std::uint32_t map_color(const SDL_Surface* s, Rgba c);
// The colour of one pixel (alpha 255 on surfaces without alpha); (0,0,0,0) outside.
Rgba read_pixel(const SDL_Surface* s, int x, int y);

}  // namespace quillbrook
