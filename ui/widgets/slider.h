#pragma once
// A settings row that edits a real value by dragging a knob along a track and
// shows it as a percentage. The owner lays out `rect` every frame; draw() puts
// the track at the middle of the row.
#include <SDL.h>

#include <string>

#include "ui/style/fonts.h"
#include "ui/render/rect.h"

namespace quillbrook {

class ScrollPanel;

class Slider {
  public:
    // min_value < max_value and a rect wider than 20 pixels are required.
    explicit Slider(Rect rect, double min_value = 0.0, double max_value = 1.0,
                    double initial_value = 0.5, std::string label = "");

    // Caption at the row's top-left, track, knob and "N%" after the track. Moves
    // slider_rect to the middle of rect.
    void draw(SDL_Surface* screen, const Font& font);
    // Presses on the knob or track start a drag, any release ends it, motion
    // while dragging sets the value from the pointer. True when value changed.
    // Events the scroll panel consumed are ignored.
    bool handle_event(const SDL_Event& event, const ScrollPanel* scroll_panel = nullptr);

    // Centre of the knob for the shown value and slider_rect.
    Point knob_center() const;
    // The value as the control shows it: clamped to min_value .. max_value
    // (min_value for a value that is not a number); `value` itself is untouched.
    double shown_value() const;

    Rect rect;
    Rect slider_rect;
    int knob_radius = 12;
    double min_value;
    double max_value;
    double value;
    std::string label;
    bool is_dragging = false;
};

}  // namespace quillbrook
