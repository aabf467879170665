#pragma once
// File-system paths from and to the program's UTF-8 text. On Windows a
// std::filesystem::path made from a narrow string reads it in the ANSI code
// page, so a Chinese folder name would be mangled; going through char8_t keeps
// it whole on every platform.
#include <filesystem>
#include <string>
#include <string_view>

namespace quillbrook {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace quillbrook
