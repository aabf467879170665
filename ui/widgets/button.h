#pragma once
// The push button: a filled rectangle with a centred caption that shows hover
// and keyboard focus. Owners refresh the hover state with check_hover and draw
// it every frame, and test presses against `rect` themselves.
#include <SDL.h>

#include <string>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/render/rect.h"

namespace quillbrook {

class Button {
  public:
    Button(Rect rect, std::string text, Rgb normal_color = Colors::WHITE,
           Rgb hover_color = Colors::HOVER);

    // Sets is_hovered to whether rect contains the point and returns it.
    bool check_hover(Point mouse_pos);
    // Fill (hover or normal colour), 2-pixel black outline, 3-pixel blue frame
    // when focused, and the caption in black centred on rect (never clipped).
    void draw(SDL_Surface* screen, const Font& font) const;

    Rect rect;
    std::string text;
    Rgb normal_color;
    Rgb hover_color;
    bool is_hovered = false;
    bool is_focused = false;
};

}  // namespace quillbrook
