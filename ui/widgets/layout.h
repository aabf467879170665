#pragma once
// Scaling from the 900 by 700 reference design to the window size. Each screen
// builds one from the window size; a new window size means a new instance.
#include <string_view>
#include <utility>

namespace quillbrook {

class LayoutManager {
  public:
    LayoutManager(int screen_width, int screen_height);

    // A reference length scaled and truncated toward zero: axis "x" follows the
    // width, "y" the height, any other text (normally "both") the clamped uniform
    // factor `safe_scale`. The comparison is exact and case-sensitive.
    int scale_value(int value, std::string_view axis = "both") const;
    // Card width and height: 60 scaled along x and 90 along y.
    std::pair<int, int> get_card_size() const;
    // A font size: base_size scaled by `safe_scale`, never below 12.
    int get_font_size(int base_size) const;

    // Set once by the constructor.
    int screen_width, screen_height;
    int ref_width = 900, ref_height = 700;
    double scale_x, scale_y, scale_min, safe_scale;
};

}  // namespace quillbrook
