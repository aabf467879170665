/*
 * Draws a numbered card face up, as a gray back, or partway through a flip. draw() first records
 * the size, and the position unless the card is being dragged, then hands over to the normal or
 * the flipping path, both of which work from rect.
 */
#include "ui/widgets/card.h"

#include <algorithm>
#include <stdexcept>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"

namespace quillbrook {
namespace {
// The card's number as text, without touching the heap (values are 1 to 9).
std::string_view number_text(int value, char (&buf)[16]) {
    // The view points into the caller's buf, which must outlive it; a formatting error gives an
    // empty view.
    const int n = SDL_snprintf(buf, sizeof buf, "%d", value);
    return {buf, n > 0 ? static_cast<std::size_t>(n) : 0};
}

const Font& need_font(const Font* font) {
    if (!font || !*font) throw std::invalid_argument("a card face is drawn without a font");
    return *font;
}
}  // namespace

void Card::draw(SDL_Surface* screen, int x, int y, const Font* font, int card_width,
                int card_height) {
    rect.w = card_width;
    rect.h = card_height;
    // During a drag the passed x and y are ignored, and original_pos keeps the last position drawn
    // outside a drag.
    if (!is_dragging) {
        rect.x = x;
        rect.y = y;
        original_pos = {x, y};
    }
    if (is_flipping)
        _draw_flipping(screen, font, card_width, card_height);
    else
        _draw_normal(screen, font, card_width, card_height);
}

void Card::_draw_normal(SDL_Surface* screen, const Font* font, int card_width, int card_height) {
    const Rect area{rect.x, rect.y, card_width, card_height};
    if (!is_visible) {
        fill_rect(screen, area, Colors::GRAY);
        draw_rect(screen, area, Colors::BLACK, 2);
        return;
    }
    const Font& f = need_font(font);
    // The opaque card is composed straight onto the screen, clipped to its own
    // area: the same pixels as composing it on a separate surface first.
    ClipScope clip(screen, area);
    fill_rect(screen, area, is_dragging ? Colors::YELLOW : Colors::WHITE);
    char buf[16];
    draw_text_centered(screen, f, number_text(value, buf), Colors::BLACK,
                       Point{area.x + card_width / 2, area.y + card_height / 2});
    draw_rect(screen, area, Colors::BLACK, 2);
}

void Card::_draw_flipping(SDL_Surface* screen, const Font* font, int card_width, int card_height) {
    if (flip_progress >= 1) {
        is_flipping = false;
        flip_progress = 0;
        return;
    }
    const double t = flip_progress;
    const double e = t * t * (3 - 2 * t);
    // At t = 0.25, e is 0.15625 and a 100-wide card is drawn 84 wide. The minimum of 1 keeps the
    // rectangle from vanishing near the end.
    const int w = std::max(1, static_cast<int>(card_width * (1 - e)));
    // Smoothstep reaches 0.5 exactly at t = 0.5, so the alpha below starts at 0 and does not go
    // negative; t = 0.75 gives 175.
    if (t < 0.5) {
        const Rect back{rect.x, rect.y, w, card_height};
        fill_rect(screen, back, Colors::GRAY);
        draw_rect(screen, back, Colors::BLACK, 2);
    } else {
        const Font& f = need_font(font);
        AlphaLayer& layer = scratch_layer();
        SDL_Surface* face = layer.begin(w, card_height);
        fill_rect(face, Rect{0, 0, w, card_height}, Colors::WHITE);
        char buf[16];
        draw_text_centered(face, f, number_text(value, buf), Colors::BLACK,
                           Point{w / 2, card_height / 2});
        draw_rect(face, Rect{0, 0, w, card_height}, Colors::BLACK, 2);
        const int alpha = static_cast<int>(255 * (e - 0.5) * 2);
        // The back shrinks against the left edge, whereas the face is aligned to the card's right
        // edge.
        layer.blit(screen, Point{rect.x + card_width - w, rect.y}, channel(alpha));
    }
    // Progress advances per draw, not per second: a flip from 0 takes about twenty draws, so its
    // duration follows the frame rate.
    flip_progress += 0.05;
}

}  // namespace quillbrook
