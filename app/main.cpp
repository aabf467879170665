// Quillbrook: the program, on the desktop and in the browser.
#ifdef _WIN32
// A GUI program on Windows starts in SDL's WinMain, which hands main the
// command line as UTF-8. Every other program of the build handles its own main.
#undef SDL_MAIN_HANDLED
#include <SDL_main.h>
#endif
#include <memory>

#include "a11y/a11y_controller.h"
#include "app/entry.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>

#include "base/exit_request.h"
#include "base/logging.h"
#endif

namespace {

// The program's own parts: the accessibility layer plugged into the controller.
quillbrook::MainOptions program_options() {
    quillbrook::MainOptions options;
    options.parts.a11y = [](quillbrook::GameController& controller) {
#ifdef __EMSCRIPTEN__
        // A page has none of the screen-reader libraries, and trying to load
        // one would end it: the keyboard layer works there, without outputs.
        return std::make_unique<quillbrook::A11yController>(
            controller, [](std::string_view, const quillbrook::LogAdapter&) {
                return std::unique_ptr<quillbrook::SpeechOutput>();
            });
#else
        return std::make_unique<quillbrook::A11yController>(controller);
#endif
    };
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    quillbrook::start_up(argc > 0 ? argv[0] : nullptr);
    return quillbrook::run_entry_guard(argc, argv, program_options());
}

#ifdef __EMSCRIPTEN__
// The browser host's call into the program once it has loaded (main above has
// returned by then and left the start to the host). Returns the status of an
// exit request; an error goes on to the host, described on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int quillbrook_main() {
    try {
        quillbrook::main(program_options());
        return 0;
    } catch (const quillbrook::ExitRequest& request) {
        return request.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", quillbrook::logging::type_name(e).c_str(), e.what());
        throw;
    }
}
#endif
