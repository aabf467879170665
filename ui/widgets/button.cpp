/*
 * Stores the hover result in check_hover and lets draw pick the fill from it, so the colour
 * reflects the last point tested.
 */
#include "ui/widgets/button.h"

#include <utility>

#include "ui/render/draw.h"
#include "ui/render/text_cache.h"

namespace quillbrook {

Button::Button(Rect rect, std::string text, Rgb normal_color, Rgb hover_color)
    : rect(rect), text(std::move(text)), normal_color(normal_color), hover_color(hover_color) {}

bool Button::check_hover(Point mouse_pos) {
    is_hovered = rect.contains(mouse_pos);
    return is_hovered;
}

void Button::draw(SDL_Surface* screen, const Font& font) const {
    fill_rect(screen, rect, is_hovered ? hover_color : normal_color);
    draw_rect(screen, rect, Colors::BLACK, 2);
    // Drawn after the black outline on the same rect, so focus shows over it.
    if (is_focused) draw_rect(screen, rect, Colors::BLUE, 3);
    draw_text_centered(screen, font, text, Colors::BLACK, rect.center());
}

}  // namespace quillbrook
