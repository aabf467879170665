#pragma once
// Windows only: the program's UTF-8 text as the UTF-16 of the system's wide
// functions, and back. Invalid sequences become U+FFFD rather than failing.
#ifdef _WIN32
#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The file a loaded module (an HMODULE; nullptr for the executable) was loaded
// from, however long; nothing when the system cannot tell.
std::optional<std::string> module_file_name(void* module);

}  // namespace quillbrook::win
#endif
