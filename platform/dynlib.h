#pragma once
// Our own layer over the system's dynamic libraries, through which the
// screen-reader libraries and the COM stand-in are loaded at run time. The Linux
// implementation sits on dlopen; a library may carry a Windows file name such as
// "Tolk.dll".
//
// A DynamicLibrary is a handle, as a Windows module handle is: copies share it,
// and dropping every copy only forgets it. The library stays in the process
// until unload() is called, so code still running inside it (a screen reader's
// own threads) never loses its ground.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillbrook {

// Loader error numbers. They are those of the Windows loader on every platform,
// so a reason text that carries one reads the same wherever it is produced.
namespace dynlib_error {
inline constexpr unsigned long kAccessDenied = 5;   // the file cannot be read
inline constexpr unsigned long kInvalidName = 123;  // the name cannot be handed to the loader
inline constexpr unsigned long kModNotFound =
    126;  // no such file, or a library it needs is missing
inline constexpr unsigned long kProcNotFound =
    127;  // no such export, or an import it needs is missing
inline constexpr unsigned long kBadExeFormat = 193;  // not a library for this machine
}  // namespace dynlib_error

// A failed load or lookup, with the loader's error number.
class DynamicLibraryError : public std::runtime_error {
  public:
    DynamicLibraryError(const std::string& message, unsigned long code)
        : std::runtime_error(message), code_(code) {}
    unsigned long code() const noexcept { return code_; }

  private:
    unsigned long code_;
};

// An export that the library does not have.
class MissingExport : public DynamicLibraryError {
  public:
    using DynamicLibraryError::DynamicLibraryError;
};

class DynamicLibrary {
  public:
    // Nothing loaded.
    DynamicLibrary() = default;

    // Loads by bare name ("Tolk.dll"): the file beside the executable, else the
    // system's own search. Never the current directory. Nothing on failure, with
    // the number in last_error(). Raises std::invalid_argument when `name` is not
    // a bare file name (empty, or holding a "/" or a NUL): that attempt cannot
    // be made at all.
    static std::optional<DynamicLibrary> try_load(std::string_view name);
    // Loads the file at a full path. Nothing on failure, with the number in
    // last_error(). Raises std::invalid_argument for a relative path or one
    // holding a NUL. On Linux the library's own RUNPATH decides where the
    // libraries it depends on are found (a library that wants its own directory
    // searched carries $ORIGIN), as its own directory does on Windows.
    static std::optional<DynamicLibrary> try_load_path(std::string_view path);

    // The same, raising DynamicLibraryError with the number and the loader's text.
    static DynamicLibrary load(std::string_view name);
    static DynamicLibrary load_path(std::string_view path);

    // The number that the calling thread's latest failed load or lookup left,
    // 0 when there was none; a successful call leaves it as it was.
    static unsigned long last_error() noexcept;
    // The loader's own text for that failure.
    static std::string last_error_text();

    bool loaded() const noexcept;
    explicit operator bool() const noexcept { return loaded(); }
    // The file the library was loaded from.
    const std::string& path() const noexcept;

    // The address of an export, or null when it is missing (last_error() is then
    // kProcNotFound) or nothing is loaded.
    void* symbol(std::string_view name) const;
    // An export as a function pointer of type Fn; raises MissingExport.
    template <class Fn>
    Fn function(std::string_view name) const {
        void* address = symbol(name);
        if (address == nullptr) throw_missing(name);
        return reinterpret_cast<Fn>(address);
    }

    // Releases the library (dlclose, FreeLibrary) for this handle and every copy
    // of it; afterwards loaded() is false. Function pointers taken from it must
    // not be called any more.
    void unload() noexcept;

  private:
    struct Handle;
    explicit DynamicLibrary(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
    static std::optional<DynamicLibrary> open_file(const std::string& path);
    static std::optional<DynamicLibrary> open_system(const std::string& name, int flags);
    // The platform's own lookup of an export of the loaded library.
    void* find_export(const std::string& name) const;
    [[noreturn]] void throw_missing(std::string_view name) const;

    std::shared_ptr<Handle> handle_;
};

}  // namespace quillbrook
