// Quillbrook: the desktop program.
#include "app/entry.h"

int main(int argc, char** argv) {
    quillbrook::start_up(argc > 0 ? argv[0] : nullptr);
    return quillbrook::run_entry_guard(argc, argv);
}
