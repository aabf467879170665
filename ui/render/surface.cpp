/*
 * Makes 32-bit SDL surfaces held by owning pointers, through one helper that throws when SDL fails
 * so that neither maker returns null, and converts between colours and pixel values in a surface's
 * own format.
 */
#include "ui/render/surface.h"

#include <stdexcept>
#include <string>

namespace quillbrook {
namespace {
SurfacePtr create(int w, int h, Uint32 format) {
    // A negative size counts as 0, so a width of -3 gives an empty surface.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w < 0 ? 0 : w, h < 0 ? 0 : h, 32, format);
    if (!s)
        throw std::runtime_error(std::string("SDL_CreateRGBSurfaceWithFormat: ") + SDL_GetError());
    return SurfacePtr(s);
}
}  // namespace

SurfacePtr make_surface(int w, int h) {
    return create(w, h, SDL_PIXELFORMAT_XRGB8888);
}

SurfacePtr make_alpha_surface(int w, int h) {
    SurfacePtr s = create(w, h, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(s.get(), SDL_BLENDMODE_BLEND);
    SDL_FillRect(s.get(), nullptr, 0);
    return s;
}

std::uint32_t map_color(const SDL_Surface* s, Rgba c) {
    return SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
}

Rgba read_pixel(const SDL_Surface* s, int x, int y) {
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return {0, 0, 0, 0};
    const int bpp = s->format->BytesPerPixel;
    // Rows lie pitch bytes apart, which padding can make more than w * bpp.
    const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * bpp;
    Uint32 v = 0;
    switch (bpp) {
        case 1:
            v = *p;
            break;
        case 2:
            v = *reinterpret_cast<const Uint16*>(p);
            break;
        case 3:
            // No integer type is three bytes wide, so the bytes are joined in the machine's order:
            // 0x11, 0x22, 0x33 give 0x332211 on little-endian.
            v = SDL_BYTEORDER == SDL_BIG_ENDIAN ? (p[0] << 16 | p[1] << 8 | p[2])
                                                : (p[0] | p[1] << 8 | p[2] << 16);
            break;
        default:
            v = *reinterpret_cast<const Uint32*>(p);
            break;
    }
    Rgba c;
    SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

}  // namespace quillbrook
