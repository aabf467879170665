#pragma once
// The few X calls the end-to-end test needs, kept apart: Xlib's macros (None,
// Bool, Status) clash with C++ libraries.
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
    // 0xRRGGBB of a window pixel.
    std::uint32_t pixel(unsigned long window, int x, int y);
    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    void close_window(unsigned long window);

private:
    void* display_ = nullptr;
};

}  // namespace quillbrook::testing
