/*
 * Flips a boolean on a mouse press and draws it as a pill with a knob. Both the hit test and the
 * drawing ask pill() for the geometry, so moving rect moves them together.
 */
#include "ui/widgets/toggle_switch.h"

#include <utility>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/scroll_panel.h"

namespace quillbrook {

ToggleSwitch::ToggleSwitch(Rect rect, bool initial_state, std::string label)
    : rect(rect), state(initial_state), label(std::move(label)) {}

bool ToggleSwitch::handle_event(const SDL_Event& event, const ScrollPanel* scroll_panel) {
    if (scroll_panel && scroll_panel->event_handled) return false;
    // The press alone acts, whichever button it is; releases and motion fall through to false, so
    // one click flips once.
    if (event.type == SDL_MOUSEBUTTONDOWN && pill().contains(event.button.x, event.button.y)) {
        state = !state;
        return true;
    }
    return false;
}

void ToggleSwitch::draw(SDL_Surface* screen, const Font& font) const {
    if (!label.empty()) draw_text(screen, font, label, Colors::BLACK, rect.topleft());
    const Rect p = pill();
    fill_rect(screen, p, state ? Colors::GREEN : Colors::GRAY, 15);
    draw_rect(screen, p, Colors::BLACK, 2, 15);
    // For a pill from x 200 to 260 the knob centre is 242 when on and 218 when off, leaving 6
    // pixels beyond its radius of 12.
    const Point knob{state ? p.right() - 18 : p.x + 18, p.y + 15};
    fill_circle(screen, knob, 12, Colors::WHITE);
    draw_circle(screen, knob, 12, Colors::BLACK, 2);
    draw_text(screen, font, state ? "开" : "关", Colors::BLACK, Point{p.right() + 10, p.y});
}

}  // namespace quillbrook
