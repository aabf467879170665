#pragma once
// Shared by the screen tests: the font table at its real roles and sizes
// (bundled default face) and small pixel helpers.
#include <string>

#include "ui/style/fonts.h"
#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"

namespace quillbrook::testing {

// Every role of the table, opened once per test program.
const FontTable& table_fonts();

// Whether the screen shows `text` in `color` at `topleft` over `background`
// within `area`: the area matches the expected blit exactly.
bool shows_text(SDL_Surface* screen, SDL_Surface* background, const Font& font,
                const std::string& text, Rgb color, Point topleft, const Rect& area);

// Number of pixels of `area` that have exactly `color`.
int count_color(SDL_Surface* s, const Rect& area, Rgb color);

}  // namespace quillbrook::testing
