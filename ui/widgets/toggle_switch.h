#pragma once
// A settings row that edits an on/off value with a 60 by 30 pill at the right
// end of its row, showing "开" or "关" after it.
#include <SDL.h>

#include <string>

#include "ui/style/fonts.h"
#include "ui/render/rect.h"

namespace quillbrook {

class ScrollPanel;

class ToggleSwitch {
  public:
    explicit ToggleSwitch(Rect rect, bool initial_state = true, std::string label = "");

    // The pill, derived from the current rect: (right - 60, y, 60, 30).
    Rect pill() const { return {rect.right() - 60, rect.y, 60, 30}; }
    // Caption, pill (green on, gray off), knob and the state text.
    void draw(SDL_Surface* screen, const Font& font) const;
    // A press inside the pill flips the state and returns true; everything else,
    // and every event the scroll panel consumed, returns false.
    bool handle_event(const SDL_Event& event, const ScrollPanel* scroll_panel = nullptr);

    Rect rect;
    bool state;
    std::string label;
};

}  // namespace quillbrook
