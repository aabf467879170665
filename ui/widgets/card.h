#pragma once
// One number card of the game: its value, where it was last drawn, whether it
// is lifted or removed, and its flip reveal. Shared (as std::shared_ptr<Card>)
// by the rules engine, the hand, the table, the game screen and the keyboard layer.
#include <SDL.h>

#include "ui/style/fonts.h"
#include "ui/render/rect.h"

namespace quillbrook {

class Card {
  public:
    explicit Card(int value) : value(value) {}

    // Restarts the flip reveal from the full-width back.
    void start_flip() {
        is_flipping = true;
        flip_progress = 0.0;
    }

    // Draws the card for this frame at (x, y) and size card_width by card_height,
    // advancing a running flip by one step (0.05). A card that is not lifted is
    // laid out there (rect and original_pos); a lifted one stays at its rect.
    // Looks: the face (white, yellow while lifted) with the number in `font`,
    // face-down gray once removed, and during a flip a narrowing back then a
    // narrowing, fading-in face; the step that completes the flip draws nothing.
    // `font` may be null only where no number is drawn; otherwise
    // std::invalid_argument is raised.
    void draw(SDL_Surface* screen, int x, int y, const Font* font = nullptr, int card_width = 60,
              int card_height = 90);

    const int value;
    Rect rect{0, 0, 60, 90};
    bool is_visible = true;
    bool is_flipping = false;
    double flip_progress = 0.0;
    bool is_dragging = false;
    Point original_pos{0, 0};

  private:
    void _draw_flipping(SDL_Surface* screen, const Font* font, int card_width, int card_height);
    void _draw_normal(SDL_Surface* screen, const Font* font, int card_width, int card_height);
};

}  // namespace quillbrook
