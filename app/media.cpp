#include "app/media.h"

#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>
#include <string>

#include "ui/style/fonts.h"
#include "base/logging.h"
#include "base/message.h"

namespace quillbrook::media {
namespace {

bool g_initialised = false;
bool g_refuse_modes = false;
SDL_Window* g_window = nullptr;
// Where frames are drawn when the window's own surface is not XRGB8888 (the
// browser's canvas is XBGR8888): the drawing layer's fast paths need that
// layout, so the game draws here and each present copies the changed rows
// over. Null while the window's surface serves.
SDL_Surface* g_drawing = nullptr;

// A copy of the frame shown last, to leave an unchanged frame unshown.
struct Presented {
    bool valid = false;
    const SDL_Surface* surface = nullptr;
    const SDL_Surface* shown = nullptr;  // the window's own, where it is not `surface`
    int w = 0, h = 0;
    std::uint32_t format = 0;
    std::vector<std::uint8_t> pixels;  // rows packed, without the pitch's padding
    std::uint64_t count = 0;
};
Presented g_presented;

// The largest display in use (8K); a stored size beyond it is a mistake, and
// its window would cost gigabytes of pixels.
constexpr int kMaxWindowWidth = 7680;
constexpr int kMaxWindowHeight = 4320;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + SDL_GetError());
}

}  // namespace

void init() {
    // The window surface is SDL's plain framebuffer. SDL's default backs it with
    // an OpenGL texture where it can; under Mesa's software rasteriser (a machine
    // without a GPU driver, or Xvfb) presenting that after the window system has
    // resized the window for full screen could hang the game for good.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#ifdef __EMSCRIPTEN__
    // SDL would hand control to the page inside every present (and in
    // SDL_Delay); the frame clock's wait is the frame's one hand-back.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
#endif
#if defined(__linux__) && !defined(__ANDROID__) && !defined(__EMSCRIPTEN__)
    // SDL opens an X input method, and Xlib then parses the locale's whole
    // Compose table a character at a time: a fifth of start-up. The game takes
    // key presses only, never composed text, so an empty table serves; a player's
    // own XCOMPOSEFILE is kept.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
#endif
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
        fail("SDL_Init");
    if (TTF_Init() != 0) fail("TTF_Init");
    g_initialised = true;
}

void shutdown() {
    if (!g_initialised) return;
    g_initialised = false;
    if (Mix_QuerySpec(nullptr, nullptr, nullptr)) Mix_CloseAudio();
    Mix_Quit();
    shutdown_fonts();
    if (g_window) {
        SDL_DestroyWindow(g_window);
        g_window = nullptr;
    }
    SDL_FreeSurface(g_drawing);
    g_drawing = nullptr;
    g_presented.valid = false;
    g_presented.surface = nullptr;
    SDL_Quit();
}

bool is_initialised() { return g_initialised; }

SDL_Point desktop_size() {
    SDL_DisplayMode mode{};
    const int index = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) != 0) fail("SDL_GetDesktopDisplayMode");
    return {mode.w, mode.h};
}

void refuse_modes_for_tests(bool refuse) { g_refuse_modes = refuse; }

namespace {

bool is_xrgb(const SDL_Surface* s) {
    return s->format->format == SDL_PIXELFORMAT_RGB888 ||
           s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

// The surface the game draws on for the window's surface `window`.
SDL_Surface* drawing_for(SDL_Surface* window) {
    if (is_xrgb(window)) {
        SDL_FreeSurface(g_drawing);
        g_drawing = nullptr;
        return window;
    }
    if (!g_drawing || g_drawing->w != window->w || g_drawing->h != window->h) {
        SDL_FreeSurface(g_drawing);
        g_drawing =
            SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_RGB888);
        if (!g_drawing) fail("SDL_CreateRGBSurfaceWithFormat");
    }
    return g_drawing;
}

// Rows [y0, y1) of the drawing surface onto the window's surface.
void copy_rows(SDL_Surface* window, int y0, int y1) {
    const auto* from =
        static_cast<const std::uint8_t*>(g_drawing->pixels) + std::size_t(y0) * g_drawing->pitch;
    auto* to = static_cast<std::uint8_t*>(window->pixels) + std::size_t(y0) * window->pitch;
    const std::uint32_t f = window->format->format;
    if (f != SDL_PIXELFORMAT_BGR888 && f != SDL_PIXELFORMAT_ABGR8888) {
        SDL_ConvertPixels(window->w, y1 - y0, SDL_PIXELFORMAT_RGB888, from, g_drawing->pitch, f, to,
                          window->pitch);
        return;
    }
    // Red and blue trade places: a loop the compiler turns into vector code.
    for (int y = y0; y < y1; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(from);
        auto* dst = reinterpret_cast<std::uint32_t*>(to);
        for (int x = 0; x < window->w; ++x) {
            const std::uint32_t v = src[x];
            dst[x] = 0xff000000u | (v & 0xff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
        }
        from += g_drawing->pitch;
        to += window->pitch;
    }
}

SDL_Surface* apply_mode(int width, int height, bool fullscreen) {
    if (g_refuse_modes) throw std::runtime_error("display mode refused");
    // A new mode may hand out a new surface where the old one was.
    g_presented.valid = false;
    if (!g_window) {
        g_window = SDL_CreateWindow("Quillbrook", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width, height, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
        if (!g_window) fail("SDL_CreateWindow");
    } else {
        if (SDL_SetWindowFullscreen(g_window, 0) != 0) fail("SDL_SetWindowFullscreen");
        SDL_SetWindowSize(g_window, width, height);
        if (fullscreen) {
            SDL_DisplayMode mode{};
            mode.w = width;
            mode.h = height;
            SDL_SetWindowDisplayMode(g_window, &mode);
            if (SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN) != 0)
                fail("SDL_SetWindowFullscreen");
        }
    }
    stop_text_input();
    SDL_Surface* surface = SDL_GetWindowSurface(g_window);
    if (!surface) fail("SDL_GetWindowSurface");
    return drawing_for(surface);
}

}  // namespace

void stop_text_input() {
    // SDL starts text input by default, and an input method then takes the
    // letters it composes with (in Chinese mode every letter) before they
    // become key presses: I, D, K and the rest would do nothing. The game takes
    // key presses only, never composed text. On Windows SDL acts on the window
    // that has the keyboard focus, so this is repeated where the window changes.
    SDL_StopTextInput();
}

SDL_Surface* set_mode(int width, int height, bool fullscreen) {
    if (width < 1 || height < 1 || width > kMaxWindowWidth || height > kMaxWindowHeight) {
        logging::root().warning(fmt("窗口尺寸 %d x %d 无效，改用 900 x 700", width, height));
        width = 900;
        height = 700;
    }
    return apply_mode(width, height, fullscreen);
}

SDL_Surface* set_desktop_fullscreen() {
    // The desktop's own size needs no bound: the display has it.
    const SDL_Point desktop = desktop_size();
    return apply_mode(desktop.x, desktop.y, true);
}

void set_caption(const char* caption) {
    if (g_window) SDL_SetWindowTitle(g_window, caption);
}

SDL_Surface* window_surface() {
    SDL_Surface* surface = g_window ? SDL_GetWindowSurface(g_window) : nullptr;
    return surface ? drawing_for(surface) : nullptr;
}

SDL_Window* window() {
    return g_window;
}

bool present() {
    if (!g_window) return false;
    SDL_Surface* shown = SDL_GetWindowSurface(g_window);
    if (!shown) fail("SDL_GetWindowSurface");
    SDL_Surface* s = drawing_for(shown);
    Presented& last = g_presented;
    const std::size_t row_bytes = std::size_t(s->w) * s->format->BytesPerPixel;
    const std::size_t bytes = row_bytes * std::size_t(s->h);
    const bool same_surface = last.valid && last.surface == s && last.shown == shown &&
                              last.w == s->w && last.h == s->h && last.format == s->format->format;
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
    int y0 = 0, y1 = s->h;  // the rows to show
    if (same_surface) {
        // Comparing the frame with the last one shown costs a small part of
        // showing it, and an idle screen then costs the window system nothing.
        while (y0 < y1 &&
               std::memcmp(pixels + std::size_t(y0) * s->pitch, &last.pixels[y0 * row_bytes], row_bytes) == 0)
            ++y0;
        while (y1 > y0 && std::memcmp(pixels + std::size_t(y1 - 1) * s->pitch,
                                      &last.pixels[(y1 - 1) * row_bytes], row_bytes) == 0)
            --y1;
    } else {
        last.pixels.resize(bytes);
    }
    for (int y = y0; y < y1; ++y)
        std::memcpy(&last.pixels[y * row_bytes], pixels + std::size_t(y) * s->pitch, row_bytes);
    if (y0 < y1 && s != shown) copy_rows(shown, y0, y1);
    if (locked) SDL_UnlockSurface(s);
    if (y0 >= y1) return false;
    last.valid = true;
    last.surface = s;
    last.shown = shown;
    last.w = s->w;
    last.h = s->h;
    last.format = s->format->format;
    int rc;
    if (same_surface) {
        const SDL_Rect band{0, y0, s->w, y1 - y0};
        rc = SDL_UpdateWindowSurfaceRects(g_window, &band, 1);
    } else {
        rc = SDL_UpdateWindowSurface(g_window);
    }
    if (rc != 0) {
        last.valid = false;
        fail("SDL_UpdateWindowSurface");
    }
    ++last.count;
    return true;
}

void invalidate_presented() { g_presented.valid = false; }

std::uint64_t present_count() { return g_presented.count; }

namespace {
void sleep_when_early(std::uint32_t ms) {
    if (ms > 0) SDL_Delay(ms);
}
}  // namespace

FrameClock::FrameClock(Wait wait, Now now)
    : wait_(wait ? wait : sleep_when_early), now_(now ? now : SDL_GetTicks64) {}

std::uint32_t FrameClock::tick(int fps) {
    const std::uint64_t rate = static_cast<std::uint64_t>(std::max(fps, 1));
    std::uint64_t now = now_();
    std::uint64_t wait = 0;
    if (!started_) {
        origin_ = now;
        frames_ = 0;
    } else {
        ++frames_;
        const std::uint64_t due = origin_ + frames_ * 1000 / rate;
        if (now >= due + 1000 / rate) {
            origin_ = now;  // too late to keep the schedule: a new one from now
            frames_ = 0;
        } else if (due > now) {
            wait = due - now;
        }
    }
    wait_(static_cast<std::uint32_t>(wait));
    now = now_();
    const auto elapsed = static_cast<std::uint32_t>(started_ ? now - last_ : 0);
    started_ = true;
    last_ = now;
    return elapsed;
}

}  // namespace quillbrook::media
