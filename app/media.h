#pragma once
// The media library as the program uses it: start-up, the one window and its
// display modes, presenting frames, the frame clock, and shut-down. Shut-down is
// idempotent, and fonts, chunks and surfaces may outlive it safely.
#include <SDL.h>

#include <cstdint>

namespace quillbrook::media {

// SDL with all of its parts, then its font part. Throws std::runtime_error.
void init();
// Closes the mixer, the font part and SDL; a second call does nothing.
void shutdown();
bool is_initialised();

// Opens the window (first call) or changes its mode, and returns its surface.
// `fullscreen` uses the given size as the full-screen mode. A stored size below
// 1, or above 7680 by 4320, opens 900 by 700 with a warning. The window system
// may finish the change later, at another size: SDL then reports a size event,
// and the surface returned here is replaced (window_surface). Throws
// std::runtime_error when the mode is refused.
SDL_Surface* set_mode(int width, int height, bool fullscreen);
// Text input off: the game takes key presses, never composed text, so an input
// method never takes its keys. set_mode does it for every mode it sets; the
// controller again after a rebuild and when the window gains the keyboard focus.
void stop_text_input();
// Tests only: make every later set_mode refuse, as a display would refuse a mode.
void refuse_modes_for_tests(bool refuse);

// Full screen at the size of the desktop's current display mode.
SDL_Surface* set_desktop_fullscreen();

// The size of the desktop's current display mode.
SDL_Point desktop_size();
void set_caption(const char* caption);
// The surface the game draws the window's picture on (null before the first
// set_mode, or when SDL cannot make one): the window's own, or, where that is not
// XRGB8888 (the browser's canvas), one of that layout whose picture present()
// copies over. set_mode returns it too.
SDL_Surface* window_surface();
// The window itself (null before the first set_mode).
SDL_Window* window();
// Shows the frame only where its picture differs from the one shown last (the
// band of rows that changed), and not at all when nothing changed; returns
// whether it presented. The first frame, a frame on a new surface and the frame
// after invalidate_presented() are shown whole.
bool present();
// The window system lost what was shown (uncovered, restored): show the next frame whole.
void invalidate_presented();
// How many frames were presented since the start of the run.
std::uint64_t present_count();

// Holds frames to a rate, like a sleeping frame limiter. It waits in whole
// milliseconds, but against the time each frame is due (the start plus n times
// the frame's length), so the waits' rounding never adds up: the long-run rate
// is the one asked for. A frame later than a whole frame's length starts the
// schedule anew, so frames never come faster to catch up.
class FrameClock {
public:
    // How the clock waits: the desktop sleeps (and does not wait at all when
    // the frame is due already); the browser hands control back to the page,
    // every frame, which makes the wait the frame's one hand-back.
    using Wait = void (*)(std::uint32_t ms);
    // How it reads the time, in milliseconds (tests pass a fake).
    using Now = std::uint64_t (*)();
    explicit FrameClock(Wait wait = nullptr, Now now = nullptr);

    // Waits so that calls come at most `fps` times a second; returns the
    // milliseconds since the previous call.
    std::uint32_t tick(int fps);

private:
    Wait wait_;
    Now now_;
    bool started_ = false;
    std::uint64_t last_ = 0;    // when the previous call returned
    std::uint64_t origin_ = 0;  // when the schedule began
    std::uint64_t frames_ = 0;  // frames since then
};

}  // namespace quillbrook::media
