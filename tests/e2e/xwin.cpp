/*
 * Reads pixels and sizes from one X display, asks windows to close and finds out whether a window
 * manager is at work. open() has to succeed before anything but close() is called, since the other
 * methods pass the connection to Xlib unchecked. It also installs the error handler that lets a
 * failed request come back as a null or zero result, which the methods turn into their own "cannot
 * be read" values. The connection is held as a void pointer, so each method casts it back to
 * Display.
 */
#include "tests/e2e/xwin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace quillbrook::testing {
namespace {
// A request about a window that has just gone away is no reason to end the test.
int ignore_errors(Display*, XErrorEvent*) {
    // Xlib's default handler would print the error and exit the process; the value returned here
    // is ignored.
    return 0;
}
}  // namespace

bool XSession::open(const std::string& display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_) XSetErrorHandler(ignore_errors);
    return display_ != nullptr;
}

void XSession::close() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    // Makes a second close harmless, such as the destructor's after an explicit one.
    display_ = nullptr;
}

std::uint32_t XSession::pixel(unsigned long window, int x, int y) {
    auto* d = static_cast<Display*>(display_);
    XImage* img = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // No real pixel can equal this value, because those are masked to 24 bits below.
    if (!img) return 0xFFFFFFFF;
    const unsigned long v = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return static_cast<std::uint32_t>(v & 0xFFFFFF);
}

XSession::Size XSession::size(unsigned long window) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(static_cast<Display*>(display_), window, &attrs)) return {};
    return {attrs.width, attrs.height};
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
    // XSendEvent only queues the request; without the flush it could stay in the client's buffer.
    XFlush(d);
}

bool XSession::has_window_manager() {
    auto* d = static_cast<Display*>(display_);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data);
    // A missing property also gives Success, with a count of 0, so the status alone proves
    // nothing.
    const bool found = status == Success && count == 1;
    if (data) XFree(data);
    return found;
}

bool XSession::maps_a_new_window(std::chrono::milliseconds timeout) {
    auto* d = static_cast<Display*>(display_);
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(d, probe, StructureNotifyMask);
    XMapWindow(d, probe);
    XFlush(d);
    const auto end = std::chrono::steady_clock::now() + timeout;
    XEvent e;
    bool mapped = false;
    while (!mapped && std::chrono::steady_clock::now() < end) {
        // This check returns at once when no event is there, which is what lets the loop keep to
        // its timeout.
        mapped = XCheckTypedWindowEvent(d, probe, MapNotify, &e);
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(d, probe);
    XSync(d, True);  // the probe's events are of no further use
    return mapped;
}

}  // namespace quillbrook::testing
