// Probes the Tolk output once with the library search list of this process and
// prints the outcome, one field a line. The tests copy this program beside a
// fixture "Tolk.dll", to see the bare-name load of the real program.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/tolk_backend.h"

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the test reads "\n" line ends
#endif
    quillbrook::TolkBackend tolk{quillbrook::LogAdapter()};
    const auto result = tolk.probe(quillbrook::_build_dll_dirs());
    std::printf("ok=%d\nwhy=%s\ndll_path=%s\n", result.ok ? 1 : 0, result.why.c_str(),
                tolk.dll_path.c_str());
    tolk.shutdown();
    return 0;
}
