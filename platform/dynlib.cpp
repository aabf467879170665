#include "platform/dynlib.h"
#include "platform/dynlib_state.h"

#include "base/open_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace quillbrook {

using dynlib_detail::check_no_nul;
using dynlib_detail::fail;

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Whether the file starts like a shared object of this machine's word size.
bool looks_like_our_elf(const std::string& path) {
    const std::optional<std::string> ident = files::read_start(path, EI_NIDENT);
    if (!ident || ident->size() < EI_NIDENT) return false;
    constexpr char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    return std::memcmp(ident->data(), ELFMAG, SELFMAG) == 0 && (*ident)[EI_CLASS] == kClass;
}

// The Windows loader's number for what dlopen refused; `path` is the file that
// was opened, when it is known.
unsigned long classify(std::string_view text, const std::string* path) {
    if (path != nullptr && !looks_like_our_elf(*path)) return dynlib_error::kBadExeFormat;
    if (contains(text, "undefined symbol")) return dynlib_error::kProcNotFound;
    if (contains(text, "cannot open shared object file")) return dynlib_error::kModNotFound;
    // An ELF file that is still refused was built for another machine.
    if (path != nullptr || contains(text, "ELF") || contains(text, "file too short")) {
        return dynlib_error::kBadExeFormat;
    }
    return dynlib_error::kModNotFound;
}

std::string dl_text(const std::string& fallback) {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::open_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        fail(err == EACCES ? dynlib_error::kAccessDenied : dynlib_error::kModNotFound,
             path + ": " + std::strerror(err));
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(dynlib_error::kAccessDenied, path + ": is a directory");
        return std::nullopt;
    }
    dlerror();
    void* native = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (native == nullptr) {
        const std::string text = dl_text(path + ": cannot be loaded");
        fail(classify(text, &path), text);
        return std::nullopt;
    }
    return DynamicLibrary(std::make_shared<Handle>(Handle{native, path}));
}

std::optional<DynamicLibrary> DynamicLibrary::open_system(const std::string& name, int flags) {
    dlerror();
    void* native = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | flags);
    if (native == nullptr) {
        if ((flags & RTLD_NOLOAD) == 0) {
            const std::string text = dl_text(name + ": cannot be loaded");
            fail(classify(text, nullptr), text);
        }
        return std::nullopt;
    }
    std::string path = name;
#ifndef __EMSCRIPTEN__  // the browser build's C library has no link maps (nor libraries to load)
    link_map* map = nullptr;
    if (::dlinfo(native, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        *map->l_name != '\0') {
        path = map->l_name;
    }
#endif
    return DynamicLibrary(std::make_shared<Handle>(Handle{native, std::move(path)}));
}

std::optional<DynamicLibrary> DynamicLibrary::try_load(std::string_view name) {
    check_no_nul(name, "a library name");
    if (name.empty() || name.find('/') != std::string_view::npos) {
        throw std::invalid_argument("not a bare library name: " + std::string(name));
    }
    const std::string bare(name);
    // A library already in the process under this name (one loaded earlier from
    // a full path) is the one a bare name gets, as on Windows.
    if (auto already = open_system(bare, RTLD_NOLOAD)) return already;
    if (const auto exe = process::executable_path()) {
        const std::string beside = exe->substr(0, exe->rfind('/') + 1) + bare;
        if (is_regular_file(beside)) return open_file(beside);
    }
    // The system's own search (the library path, its cache, the system folders)
    // never looks in the current directory.
    return open_system(bare, 0);
}

std::optional<DynamicLibrary> DynamicLibrary::try_load_path(std::string_view path) {
    check_no_nul(path, "a library path");
    if (path.empty() || path.front() != '/') {
        throw std::invalid_argument("not a full library path: " + std::string(path));
    }
    return open_file(std::string(path));
}

void* DynamicLibrary::find_export(const std::string& export_name) const {
    dlerror();
    void* address = ::dlsym(handle_->native, export_name.c_str());
    if (address == nullptr) {
        fail(dynlib_error::kProcNotFound, dl_text(export_name + ": no such export"));
    }
    return address;
}

void DynamicLibrary::unload() noexcept {
    if (!loaded()) return;
    ::dlclose(handle_->native);
    handle_->native = nullptr;
}

}  // namespace quillbrook
