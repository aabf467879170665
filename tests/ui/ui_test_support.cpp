/*
 * Supplies the drawing tests with surfaces, pixel comparisons and fonts, and sets up SDL_ttf
 * around the whole test run. Expected pictures are built with the same fill, blit and text cache
 * that the drawing code uses, so comparisons can be exact.
 */
#include "tests/ui/ui_test_support.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include "ui/render/text_cache.h"

namespace quillbrook::testing {
namespace {
// SDL's video part is not needed for surfaces; fonts need SDL_ttf.
class TtfEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
    // The cache is emptied first, so that no cached text is left when the fonts are shut down.
    void TearDown() override {
        text_cache().clear();
        shutdown_fonts();
    }
};
// Registration happens during static initialization, before the tests run. GoogleTest owns the
// object and deletes it, so it must not be deleted here.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new TtfEnvironment);
}  // namespace

SurfacePtr window(int w, int h, Rgb fill_color) {
    SurfacePtr s = make_surface(w, h);
    fill(s.get(), fill_color);
    return s;
}

Rgba px(const SurfacePtr& s, int x, int y) {
    return read_pixel(s.get(), x, y);
}
Rgb rgb_at(const SurfacePtr& s, int x, int y) {
    return read_pixel(s.get(), x, y).rgb();
}

// The right and bottom edges are exclusive, an empty area counts as equal, and alpha is compared
// too.
bool same_pixels(SDL_Surface* a, SDL_Surface* b, const Rect& area) {
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (!(read_pixel(a, x, y) == read_pixel(b, x, y))) return false;
    return true;
}

// Alpha is ignored here, unlike in same_pixels.
int count_not(SDL_Surface* s, const Rect& area, Rgb color) {
    int n = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (!(read_pixel(s, x, y).rgb() == color)) ++n;
    return n;
}

Rgb blend_over(Rgb dst, Rgba src) {
    SurfacePtr d = window(1, 1, dst);
    SurfacePtr s = make_alpha_surface(1, 1);
    fill(s.get(), src);
    blit(s.get(), d.get(), Point{0, 0});
    return read_pixel(d.get(), 0, 0).rgb();
}

Font test_font(int size) {
    return open_default_font(size);
}

SurfacePtr expected_text(SDL_Surface* background, const Font& font, const std::string& text,
                         Rgb color, Point topleft) {
    SurfacePtr out = make_surface(background->w, background->h);
    // Working on a copy leaves the caller's background clean for the next case.
    SDL_BlitSurface(background, nullptr, out.get(), nullptr);
    const TextSurface t = text_cache().render(font, text, color);
    blit(t.get(), out.get(), topleft);
    return out;
}

}  // namespace quillbrook::testing
