#pragma once
// The program's spine: start-up (paths, logging), the entry guard, and the
// desktop and browser main loops.
#include <functional>
#include <optional>

#include "app/game_controller.h"
#include "speech/selftest.h"

namespace quillbrook {

// Hooks for tests and for the parts of the program built later; the defaults
// are the program's own.
struct MainOptions {
    ControllerParts parts;
    // Runs after each presented frame (tests inject events or errors here).
    std::function<void(GameController&)> after_frame;
    // The speech self-test's stand-ins; its data directory is always the program's.
    SelfTestOptions selftest;
};

// What the command line asks of the entry guard: the speech self-test for
// "--selftest" (quiet with "--quiet"), each matched as a whole argument
// anywhere after the program's name; nothing means the game.
struct SelfTestRequest {
    bool quiet = false;
};
std::optional<SelfTestRequest> selftest_request(int argc, const char* const* argv);

// Fixes the program-wide paths and configures logging; nothing is logged before.
// On Linux it also makes a broken pipe or socket a failed write instead of a
// signal that ends the program.
void start_up(const char* argv0);

// The desktop main: returns when the window has been closed.
void desktop_main(const MainOptions& options = {});
// The browser main: as the desktop main, handing control to the host each frame.
void async_main(const MainOptions& options = {});
// The browser build's entry, which the host calls once the program has loaded:
// runs the browser main until it ends.
void main(const MainOptions& options = {});

// The entry guard after start-up: runs the right main and returns the exit status.
int run_entry_guard(int argc, char** argv, const MainOptions& options = {});

}  // namespace quillbrook
