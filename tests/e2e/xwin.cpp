#include "tests/e2e/xwin.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillbrook::testing {

bool XSession::open(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    return display_ != nullptr;
}

void XSession::close() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
}

std::uint32_t XSession::pixel(unsigned long window, int x, int y) {
    auto* d = static_cast<Display*>(display_);
    XImage* img = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFF;
    const unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return static_cast<std::uint32_t>(v & 0xFFFFFF);
}

void XSession::close_window(unsigned long window) {
    auto* d = static_cast<Display*>(display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XFlush(d);
}

}  // namespace quillbrook::testing
