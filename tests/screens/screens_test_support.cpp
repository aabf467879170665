/*
 * Implements the screen tests' shared font table and their exact-colour pixel checks.
 */
#include "tests/screens/screens_test_support.h"

#include "ui/render/surface.h"

namespace quillbrook::testing {

const FontTable& table_fonts() {
    // Built on the first call and never deleted, so references to it stay valid until the program
    // ends.
    static const FontTable* fonts = [] {
        auto* t = new FontTable;
        for (const auto& [role, size] : font_roles()) t->emplace(role, test_font(size));
        return t;
    }();
    return *fonts;
}

bool shows_text(SDL_Surface* screen, SDL_Surface* background, const Font& font,
                const std::string& text, Rgb color, Point topleft, const Rect& area) {
    // Stray pixels around the text inside the area also fail the match.
    SurfacePtr want = expected_text(background, font, text, color, topleft);
    return same_pixels(screen, want.get(), area);
}

int count_color(SDL_Surface* s, const Rect& area, Rgb color) {
    int n = 0;
    // Right and bottom are exclusive. Blended glyph edges differ from the pure colour and are not
    // counted.
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            if (read_pixel(s, x, y).rgb() == color) ++n;
    return n;
}

}  // namespace quillbrook::testing
