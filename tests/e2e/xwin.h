#pragma once
// The few X calls the end-to-end tests need, kept apart: Xlib's macros (None,
// Bool, Status) clash with C++ libraries.
#include <chrono>
#include <cstdint>
#include <string>

namespace quillbrook::testing {

class XSession {
public:
    // Connects to the display; false while the server is not up yet.
    bool open(const std::string& display_name);
    ~XSession() { close(); }
    // Must come before the server goes away: Xlib ends the process on a lost link.
    void close();
    bool is_open() const { return display_ != nullptr; }
    // 0xRRGGBB of a window pixel; 0xFFFFFFFF when it cannot be read.
    std::uint32_t pixel(unsigned long window, int x, int y);
    // The window's size; 0 by 0 when it cannot be read.
    struct Size {
        int w = 0, h = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    Size size(unsigned long window);
    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void close_window(unsigned long window);
    // Whether a window manager that follows the freedesktop hints runs.
    bool has_window_manager();
    // Whether a window mapped now is shown within `timeout`. A window manager
    // that has just announced itself may still drop a request to map a window
    // (openbox does, now and then), and a program waiting to be mapped then
    // waits for ever.
    bool maps_a_new_window(std::chrono::milliseconds timeout);

  private:
    void* display_ = nullptr;
};

}  // namespace quillbrook::testing
