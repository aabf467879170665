/*
 * Keeps a scroll offset and a bar handle in step, each computable from the other. Wheel and paging
 * input change scroll_y, clamp it and then rebuild the handle; a handle drag works backwards from
 * the handle's position to scroll_y. The event_handled flag describes the latest event only, so
 * controls that consult it must see an event after the panel does.
 */
#include "ui/widgets/scroll_panel.h"

#include <algorithm>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {

ScrollPanel::ScrollPanel(int x, int y, int width, int height, int content_height)
    : rect{x, y, width, height},
      content_height(content_height),
      scrollbar_rect{x + width - 10, y, 10, height},
      max_scroll(std::max(0, content_height - height)) {
    update_scrollbar();
}

// Reads max_scroll but does not recompute it, so code that changes content_height or the height
// must also update max_scroll.
void ScrollPanel::update_scrollbar() {
    const int h = rect.h;
    const int c = content_height;
    if (c <= h) {
        scrollbar_handle_rect.reset();
        return;
    }
    const double quotient = static_cast<double>(h) / c;
    // The handle's share of the track equals the visible share of the content, at least 30 pixels
    // but leaving 20 for travel. Height 400 over content 1000 gives a 160-pixel handle; at
    // scroll_y 300 of 600 its top is 120 below the panel's.
    const int handle_h = std::min(std::max(30, static_cast<int>(quotient * h)), h - 20);
    const double ratio = max_scroll > 0 ? scroll_y / max_scroll : 0.0;
    const int top = static_cast<int>(rect.y + (h - handle_h) * ratio);
    scrollbar_handle_rect = Rect{scrollbar_rect.x, top, 10, handle_h};
}

void ScrollPanel::clamp_scroll() {
    scroll_y = std::max(0.0, std::min(static_cast<double>(max_scroll), scroll_y));
}

bool ScrollPanel::handle_event(const SDL_Event& event) {
    event_handled = false;
    switch (event.type) {
        case SDL_MOUSEWHEEL: {
            // The panel scrolls only when the pointer is over it, so a wheel turn elsewhere stays
            // unconsumed.
            if (!rect.contains(pointer_position())) return false;
            int notches = event.wheel.y;
            // A flipped device reports the opposite sign; positive means away from the user.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            scroll_y -= notches * 30;
            clamp_scroll();
            update_scrollbar();
            event_handled = true;
            return true;
        }
        case SDL_MOUSEBUTTONDOWN: {
            const Point p{event.button.x, event.button.y};
            // Tested before the track, which also contains the handle; otherwise grabbing the
            // handle would page.
            if (scrollbar_handle_rect && scrollbar_handle_rect->contains(p)) {
                is_dragging_scrollbar = true;
                // Remembers where in the handle the press landed, so the handle does not jump to
                // the pointer on the first motion.
                scrollbar_drag_offset = p.y - scrollbar_handle_rect->y;
                event_handled = true;
                return true;
            }
            if (scrollbar_handle_rect && scrollbar_rect.contains(p)) {
                // A press above the handle's centre pages back and any other pages forward, by 80%
                // of the height, so some of the old view stays visible.
                const double centre = scrollbar_handle_rect->y + scrollbar_handle_rect->h / 2.0;
                if (p.y < centre)
                    scroll_y -= 0.8 * rect.h;
                else
                    scroll_y += 0.8 * rect.h;
                clamp_scroll();
                update_scrollbar();
                event_handled = true;
                return true;
            }
            return false;
        }
        case SDL_MOUSEBUTTONUP:
            // A release is consumed only if it ends a drag; others remain available to the owner's
            // controls.
            if (!is_dragging_scrollbar) return false;
            is_dragging_scrollbar = false;
            event_handled = true;
            return true;
        case SDL_MOUSEMOTION: {
            if (!is_dragging_scrollbar || !scrollbar_handle_rect) return false;
            const int handle_h = scrollbar_handle_rect->h;
            const int top = std::clamp(event.motion.y - scrollbar_drag_offset, rect.y,
                                       rect.y + rect.h - handle_h);
            // The inverse of update_scrollbar: in the 400 over 1000 example, a top 120 below the
            // panel's gives 120 / 240 * 600 = 300. The 20 pixels of travel kept there keep the
            // divisor above zero.
            scroll_y = static_cast<double>(top - rect.y) / (rect.h - handle_h) * max_scroll;
            update_scrollbar();
            event_handled = true;
            return true;
        }
        default:
            return false;
    }
}

void ScrollPanel::draw(SDL_Surface* screen) const {
    if (content_height <= rect.h) return;
    fill_rect(screen, scrollbar_rect, Colors::SCROLLBAR);
    if (scrollbar_handle_rect) {
        const bool lit =
            is_dragging_scrollbar || scrollbar_handle_rect->contains(pointer_position());
        fill_rect(screen, *scrollbar_handle_rect, lit ? Colors::SCROLLBAR_HOVER : Colors::GRAY);
    }
}

}  // namespace quillbrook
