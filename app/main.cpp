// Quillbrook: the program, on the desktop and in the browser.
#include "app/entry.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdio>

#include "base/exit_request.h"
#include "base/logging.h"
#endif

int main(int argc, char** argv) {
    quillbrook::start_up(argc > 0 ? argv[0] : nullptr);
    return quillbrook::run_entry_guard(argc, argv);
}

#ifdef __EMSCRIPTEN__
// The browser host's call into the program once it has loaded (main above has
// returned by then and left the start to the host). Returns the status of an
// exit request; an error goes on to the host, described on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int quillbrook_main() {
    try {
        quillbrook::main();
        return 0;
    } catch (const quillbrook::ExitRequest& request) {
        return request.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", quillbrook::logging::type_name(e).c_str(), e.what());
        throw;
    }
}
#endif
