#include "platform/process.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quillbrook::process {

std::optional<std::string> executable_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.string();
}

std::optional<std::string> first_argument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return std::nullopt;
    std::string first;
    if (!std::getline(in, first, '\0')) return std::nullopt;
    return first;
}

}  // namespace quillbrook::process
