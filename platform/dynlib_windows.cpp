// Dynamic libraries on Windows: LoadLibraryExW, GetProcAddress, FreeLibrary,
// with the loader's own error numbers from GetLastError.
#include <windows.h>

#include "platform/dynlib.h"
#include "platform/dynlib_state.h"
#include "platform/win_text.h"

namespace quillbrook {

using dynlib_detail::check_no_nul;
using dynlib_detail::fail;

namespace {

// The system's text for an error number, without its line end.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer != nullptr ? win::narrow(std::wstring_view(buffer, n)) : "";
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

void fail_last(const std::string& what) {
    const DWORD code = GetLastError();
    fail(code, what + ": " + system_text(code));
}

bool is_full_path(std::string_view p) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
        p[1] == ':' && sep(p[2]))
        return true;
    return p.size() >= 3 && sep(p[0]) && sep(p[1]);  // \\server\share, \\?\...
}

std::string module_path(HMODULE module, const std::string& fallback) {
    return win::module_file_name(module).value_or(fallback);
}

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::open_file(const std::string& path) {
    // The library's own folder is searched for the libraries it depends on.
    const HMODULE native =
        LoadLibraryExW(win::widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (native == nullptr) {
        fail_last(path);
        return std::nullopt;
    }
    return DynamicLibrary(std::make_shared<Handle>(Handle{native, module_path(native, path)}));
}

std::optional<DynamicLibrary> DynamicLibrary::open_system(const std::string& name, int flags) {
    const std::wstring wide = win::widen(name);
    if (flags != 0) {
        // Already in the process under this name: that module (a reference of
        // our own, released by unload() as any load is).
        HMODULE existing = nullptr;
        if (!GetModuleHandleExW(0, wide.c_str(), &existing)) return std::nullopt;
        return DynamicLibrary(
            std::make_shared<Handle>(Handle{existing, module_path(existing, name)}));
    }
    // The safe search: the program's folder, then the system's folder, never
    // the current directory nor PATH.
    const HMODULE native = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (native == nullptr) {
        fail_last(name);
        return std::nullopt;
    }
    return DynamicLibrary(std::make_shared<Handle>(Handle{native, module_path(native, name)}));
}

std::optional<DynamicLibrary> DynamicLibrary::try_load(std::string_view name) {
    check_no_nul(name, "a library name");
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) {
        throw std::invalid_argument("not a bare library name: " + std::string(name));
    }
    const std::string bare(name);
    if (auto already = open_system(bare, 1)) return already;
    return open_system(bare, 0);
}

std::optional<DynamicLibrary> DynamicLibrary::try_load_path(std::string_view path) {
    check_no_nul(path, "a library path");
    if (!is_full_path(path)) {
        throw std::invalid_argument("not a full library path: " + std::string(path));
    }
    return open_file(std::string(path));
}

void* DynamicLibrary::find_export(const std::string& export_name) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_->native), export_name.c_str());
    if (address == nullptr) {
        fail_last(export_name);
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

void DynamicLibrary::unload() noexcept {
    if (!loaded()) return;
    FreeLibrary(static_cast<HMODULE>(handle_->native));
    handle_->native = nullptr;
}

}  // namespace quillbrook
