/*
 * Maps a value to a knob position along a track and maps pointer motion back to a value. Hit
 * testing and drawing share knob_center, which works from shown_value, so a stored value outside
 * the range still has a reachable knob. The stored value changes only during a drag, and draw
 * positions the track that later events are tested against.
 */
#include "ui/widgets/slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/scroll_panel.h"

namespace quillbrook {

// This track position serves until the first draw, which rewrites x and y but leaves the width and
// height set here.
Slider::Slider(Rect rect, double min_value, double max_value, double initial_value,
               std::string label)
    : rect(rect),
      slider_rect{rect.x + 10, rect.y + rect.h / 2 - 5, rect.w - 20, 10},
      min_value(min_value),
      max_value(max_value),
      value(initial_value),
      label(std::move(label)) {}

double Slider::shown_value() const {
    // A stored value may be anything (1e7, or never a number at all); the
    // record keeps it, the control shows it clamped to its range.
    if (!std::isfinite(value)) return min_value;
    return std::clamp(value, min_value, max_value);
}

Point Slider::knob_center() const {
    // With a range of 0 to 1, value 0.5 and a track 180 wide, the knob sits 90 pixels from the
    // track's left end.
    const double fraction = (shown_value() - min_value) / (max_value - min_value);
    return {slider_rect.x + static_cast<int>(fraction * slider_rect.w), slider_rect.y + 5};
}

bool Slider::handle_event(const SDL_Event& event, const ScrollPanel* scroll_panel) {
    const double old_value = value;
    // The flag reflects the panel's latest event, so the panel must have handled this same event
    // first.
    if (scroll_panel && scroll_panel->is_handling_event()) return false;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN: {
            const Point p{event.button.x, event.button.y};
            const Point k = knob_center();
            const double distance = std::hypot(double(p.x - k.x), double(p.y - k.y));
            // The knob's circle is taller than the 10-pixel track, so both shapes are tested. The
            // press itself leaves the value alone; only motion changes it.
            if (distance <= knob_radius || slider_rect.contains(p)) is_dragging = true;
            break;
        }
        case SDL_MOUSEBUTTONUP:
            is_dragging = false;
            break;
        case SDL_MOUSEMOTION:
            if (is_dragging) {
                const int left = slider_rect.x;
                // A pointer beyond either end holds the value at that limit. On a track from x
                // 100, 200 wide, with range 0 to 1, pointer x 150 gives 0.25.
                const int rx = std::clamp(event.motion.x, left, slider_rect.right());
                value = min_value +
                        static_cast<double>(rx - left) / slider_rect.w * (max_value - min_value);
                // Floating-point rounding in the sum could land just past a limit.
                value = std::clamp(value, min_value, max_value);
            }
            break;
        default:
            break;
    }
    // A value that was never a number is unchanged while untouched.
    return value != old_value && !(std::isnan(value) && std::isnan(old_value));
}

void Slider::draw(SDL_Surface* screen, const Font& font) {
    if (!label.empty()) draw_text(screen, font, label, Colors::BLACK, rect.topleft());
    // Must precede knob_center, which reads slider_rect.
    slider_rect.x = rect.x + rect.w / 2;
    slider_rect.y = rect.y;
    fill_rect(screen, slider_rect, Colors::GRAY);
    draw_rect(screen, slider_rect, Colors::BLACK, 1);
    const Point knob = knob_center();
    fill_circle(screen, knob, knob_radius, Colors::BLUE);
    draw_circle(screen, knob, knob_radius, Colors::BLACK, 2);
    // Formatted into a stack buffer: an idle frame allocates nothing.
    char buf[24];
    // The cast truncates, so 0.29, whose product falls just under 29, shows as 28%.
    const int n = SDL_snprintf(buf, sizeof buf, "%d%%", static_cast<int>(shown_value() * 100));
    draw_text(screen, font, std::string_view(buf, n > 0 ? std::size_t(n) : 0), Colors::BLACK,
              Point{slider_rect.right() + 10, rect.y});
}

}  // namespace quillbrook
