#pragma once
// What the running process knows of itself: its executable and the first word
// of its command line. Both are read from the system, never from the caller.
#include <optional>
#include <string>

namespace quillbrook::process {

// Absolute path of the running executable, or nothing when it cannot be read.
std::optional<std::string> executable_path();

// The first command-line word as the process was started (argv[0]), or nothing.
std::optional<std::string> first_argument();

}  // namespace quillbrook::process
