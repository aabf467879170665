#pragma once
// Helpers for the drawing tests: offscreen surfaces in the window's format,
// pixel reads, synthetic mouse events and the bundled default face.
#include <SDL.h>

#include <string>

#include "ui/style/fonts.h"
#include "tests/support/sdl_events.h"
#include "ui/render/draw.h"
#include "ui/render/rect.h"
#include "ui/render/surface.h"

namespace quillbrook::testing {

// An opaque "window" surface filled with a colour.
SurfacePtr window(int w, int h, Rgb fill_color = Colors::SKY_BLUE);

Rgba px(const SurfacePtr& s, int x, int y);
Rgb rgb_at(const SurfacePtr& s, int x, int y);

// True when every pixel of `area` is the same in both surfaces.
bool same_pixels(SDL_Surface* a, SDL_Surface* b, const Rect& area);
// Number of pixels of `area` that differ from `color`.
int count_not(SDL_Surface* s, const Rect& area, Rgb color);


// `src` blended over `dst` by the drawing layer's blit, as the window sees it.
Rgb blend_over(Rgb dst, Rgba src);

// The bundled default face at a size (the test programs sit beside it).
Font test_font(int size = 24);

// The expected picture of a text blitted at `topleft` onto `background`.
SurfacePtr expected_text(SDL_Surface* background, const Font& font, const std::string& text,
                         Rgb color, Point topleft);

}  // namespace quillbrook::testing
