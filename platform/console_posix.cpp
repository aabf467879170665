// The console on POSIX systems: the standard output, when a person or a
// program reads it (a terminal or a pipe).
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "platform/console.h"

namespace quillbrook::console {

std::shared_ptr<TextStream> attach_parent_console() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) return nullptr;
    if (!isatty(STDOUT_FILENO) && !S_ISFIFO(st.st_mode)) return nullptr;
    // A reader that went away must not end the process in the middle of a
    // report that is also being written to a file.
    std::signal(SIGPIPE, SIG_IGN);
    return standard_output();
}

}  // namespace quillbrook::console
