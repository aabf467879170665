#pragma once
// A vertical scroll viewport with a 10-pixel scroll bar inside its right edge.
// The panel owns only the scroll state and the bar: its owner draws the content
// shifted up by get_scroll_offset() and clipped to `rect`, then calls draw().
// The owner passes every mouse event here before its own controls, which skip
// an event the panel consumed (is_handling_event()).
#include <SDL.h>

#include <optional>

#include "ui/render/rect.h"

namespace quillbrook {

class ScrollPanel {
  public:
    ScrollPanel(int x, int y, int width, int height, int content_height);

    // Recomputes the handle from scroll_y; call after writing scroll_y.
    void update_scrollbar();
    // Wheel over the viewport (30 pixels a notch), handle drags and paging
    // presses on the track; true when the event was consumed.
    bool handle_event(const SDL_Event& event);
    bool is_handling_event() const { return event_handled; }
    double get_scroll_offset() const { return scroll_y; }
    // The track and the handle (lighter under the pointer or while dragged);
    // nothing when the content fits.
    void draw(SDL_Surface* screen) const;

    Rect rect;
    int content_height;
    double scroll_y = 0.0;
    int scrollbar_width = 10;
    Rect scrollbar_rect;
    int max_scroll;
    std::optional<Rect> scrollbar_handle_rect;
    bool is_dragging_scrollbar = false;
    int scrollbar_drag_offset = 0;
    bool event_handled = false;

  private:
    void clamp_scroll();
};

}  // namespace quillbrook
