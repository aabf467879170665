// Linked into every test program: headless SDL drivers before any test runs,
// whoever starts the program (CTest, a debugger, a developer's shell).
#include <cstdlib>

namespace {
const bool kHeadless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();
}  // namespace
