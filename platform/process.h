#pragma once
// What the running process knows of itself: its executable, the first word of
// its command line and its environment, all read from the system, never from
// the caller.
#include <optional>
#include <string>

namespace quillbrook::process {

// Absolute path of the running executable, or nothing when it cannot be read.
std::optional<std::string> executable_path();

// The first command-line word as the process was started (argv[0]), or nothing.
std::optional<std::string> first_argument();

// An environment variable as UTF-8 text (on Windows read through the wide
// interface, as the narrow one gives ANSI text); nothing when it is unset.
std::optional<std::string> environment_variable(const char* name);

// This process's id.
unsigned long current_id();

// A write to a pipe or socket whose other end has gone (a speech service that
// ended, say) fails with its error instead of ending the whole program by
// signal, so the part that made it reports it as its own failure. POSIX only;
// elsewhere there is no such signal.
void ignore_broken_pipes();

// Whether a process with this id runs now (one that exists but may not be
// looked at counts as running).
bool is_running(unsigned long id);

}  // namespace quillbrook::process
