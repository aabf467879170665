/*
 * Turns the window size into scale factors once, in the constructor; the card and font sizes then
 * both go through scale_value.
 */
#include "ui/widgets/layout.h"

#include <algorithm>

namespace quillbrook {

// A 1350 by 700 window gives scale_x 1.5 and scale_y 1.0, so safe_scale is 1.0. The initializers
// read earlier members, so their declaration order matters.
LayoutManager::LayoutManager(int screen_width, int screen_height)
    : screen_width(screen_width),
      screen_height(screen_height),
      scale_x(static_cast<double>(screen_width) / 900),
      scale_y(static_cast<double>(screen_height) / 700),
      scale_min(std::min(scale_x, scale_y)),
      safe_scale(std::clamp(scale_min, 0.7, 1.5)) {}

int LayoutManager::scale_value(int value, std::string_view axis) const {
    const double factor = axis == "x" ? scale_x : axis == "y" ? scale_y : safe_scale;
    return static_cast<int>(value * factor);
}

std::pair<int, int> LayoutManager::get_card_size() const {
    return {scale_value(60, "x"), scale_value(90, "y")};
}

int LayoutManager::get_font_size(int base_size) const {
    return std::max(12, scale_value(base_size, "both"));
}

}  // namespace quillbrook
