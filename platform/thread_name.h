#pragma once
// Names the calling thread, as debuggers, `ps -L` and crash reports show it.
#include <string>

namespace quillbrook::thread_name {

// Names the calling thread; Linux keeps at most 15 bytes of it. Best effort:
// a name the system refuses is ignored.
void set_current(const char* name) noexcept;

// The calling thread's name, or the empty text when it cannot be read.
std::string current();

}  // namespace quillbrook::thread_name
