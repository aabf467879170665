/*
 * Builds SDL_Event values by hand, so that tests can feed input to event handling without a
 * window. Each builder starts from a zeroed event, directly or through mouse_down, and fills in
 * the type and a few members; the rest, such as timestamp and window id, stays zero.
 */
#pragma once
// Synthetic SDL events, as the window system would deliver them.
#include <SDL.h>

namespace quillbrook::testing {

inline SDL_Event mouse_down(int x, int y, int button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.x = x;
    e.button.y = y;
    e.button.button = static_cast<Uint8>(button);
    return e;
}

inline SDL_Event mouse_up(int x, int y, int button = SDL_BUTTON_LEFT) {
    SDL_Event e = mouse_down(x, y, button);
    e.type = SDL_MOUSEBUTTONUP;
    return e;
}

inline SDL_Event mouse_motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event mouse_wheel(int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// The key is given by keycode: code that looks at the scancode or the modifiers sees zero.
inline SDL_Event key_down(SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
}

inline SDL_Event window_event(Uint8 kind, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

}  // namespace quillbrook::testing
