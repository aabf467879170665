#pragma once
// One number card of the game: its value, where it was last drawn, whether it
// is lifted or removed, and its flip reveal.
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

    const int value;
    Rect rect{0, 0, 60, 90};
    bool is_visible = true;
    bool is_flipping = false;
    double flip_progress = 0.0;
    bool is_dragging = false;
    Point original_pos{0, 0};
};

}  // namespace quillbrook
