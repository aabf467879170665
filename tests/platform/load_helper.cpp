// Loads the library named on the command line by bare name and prints where it
// came from ("loaded <path>") or the loader's number ("failed <n>"). The tests
// copy this program into a folder of their own, to load from beside it.
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <exception>

#include "platform/dynlib.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the test reads "\n" line ends
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library name>\n", argv[0]);
        return 2;
    }
    try {
        const auto lib = quillbrook::DynamicLibrary::try_load(argv[1]);
        if (lib) {
            std::printf("loaded %s\n", lib->path().c_str());
        } else {
            std::printf("failed %lu\n", quillbrook::DynamicLibrary::last_error());
        }
    } catch (const std::exception& e) {
        std::printf("raised %s\n", e.what());
    }
    return 0;
}
