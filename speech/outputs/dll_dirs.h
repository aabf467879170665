#pragma once
// Where the screen-reader libraries are sought: the ordered list of library
// directories (earlier entries preferred) and the lookup of one library in it.
//
// Everything here reads the process and the file system through a
// SearchContext. The process's own context follows this platform's path rules;
// a context of another style runs the Windows rules (case folding, "\" and "/"
// alike) on any machine, which is how the tests exercise them. No function here
// raises: a failure becomes false, nothing, or a shorter list.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook {

enum class PathStyle {
    Posix,    // "/" only; paths compare exactly
    Windows,  // "\" written, "/" read as "\"; paths compare case-folded
};

using DirEntries = std::vector<std::optional<std::string>>;

// What the library search reads of the process and the file system. Any member
// may raise; the search functions take that as "absent" or "no".
struct SearchContext {
    PathStyle style = PathStyle::Posix;
    std::function<std::optional<std::string>(const std::string& name)> getenv;
    std::function<std::optional<std::string>()> cwd;
    std::function<std::optional<std::string>()> home;
    std::function<std::optional<std::string>()> executable_path;
    // The program's own main file, when the program knows it.
    std::function<std::optional<std::string>()> main_file;
    std::function<std::optional<std::string>()> first_argument;
    // Where a one-file package unpacked itself: its environment variable, else
    // its process attribute.
    std::function<std::optional<std::string>()> unpack_dir;
    // The packaged-build sign.
    std::function<bool()> frozen;
    std::function<bool(const std::string& path)> is_dir;
    std::function<bool(const std::string& path)> is_file;

    // The running process on this machine. The built program is a compiled
    // executable, so it always carries the packaged-build sign, and it records
    // its executable as its main file; it is never a one-file package.
    static const SearchContext& process();
};

// Path rules of a style, shared with the outputs that build candidate lists.
// `name` joined to `dir` with the style's separator.
std::string join_path(PathStyle style, std::string_view dir, std::string_view name);
// `path` with a leading "~" expanded, made absolute against the context's
// current directory, "." and ".." collapsed, trailing separators removed
// (Windows style writes "\"); nothing when it cannot be made absolute.
std::optional<std::string> absolute_path(const SearchContext& ctx, std::string_view path);
// The comparison key of an absolute path: trailing "/" (and, Windows style,
// "\") removed; Windows style also case-folded with "/" read as "\".
std::string dir_key(PathStyle style, std::string_view abs_path);

// The folders of a ";"-separated list in an environment variable, in order:
// blank pieces dropped, each piece trimmed of white space and then of the
// double quotes around it. A piece that was nothing but quotes names no folder
// and is dropped as well.
std::vector<std::string> split_dir_list(std::string_view value);

// True when `path` is non-empty and names an existing regular file.
bool _exists(const std::optional<std::string>& path);
bool _exists(const SearchContext& ctx, const std::optional<std::string>& path);

// True when the program runs as a packaged build.
bool _is_target_process_frozen();
bool _is_target_process_frozen(const SearchContext& ctx);

// The directory of the running executable, or nothing.
std::optional<std::string> _exe_dir();
std::optional<std::string> _exe_dir(const SearchContext& ctx);

// The directory of the program's main file, else of the first command-line word.
std::optional<std::string> _script_dir();
std::optional<std::string> _script_dir(const SearchContext& ctx);

// The unpack directory of a one-file package, or nothing.
std::optional<std::string> _unpack_dir();
std::optional<std::string> _unpack_dir(const SearchContext& ctx);

// The existing directories among `dirs`, absolute, in order, each only once.
std::vector<std::string> _dedupe_dirs(const DirEntries& dirs);
std::vector<std::string> _dedupe_dirs(const SearchContext& ctx, const DirEntries& dirs);
std::vector<std::string> _dedupe_dirs(const std::vector<std::string>& dirs);

// The `dll_dirs` argument of _build_dll_dirs: absent, one path, or a sequence.
class DllDirsArg {
  public:
    DllDirsArg() = default;
    DllDirsArg(std::nullopt_t) {}
    DllDirsArg(const char* path);
    DllDirsArg(std::string path);
    DllDirsArg(const std::vector<std::string>& paths);
    DllDirsArg(DirEntries paths) : entries_(std::move(paths)) {}
    const DirEntries& entries() const { return entries_; }

  private:
    DirEntries entries_;
};

// The library search list: the directories named by A11Y_DLL_DIR alone when it
// is set; otherwise the executable's (and a package's unpack) directory, the
// main file's directory, `dll_dir`, `dll_dirs` and the current directory when
// it is the program's own, followed by the "dll" sub-directory of each.
std::vector<std::string> _build_dll_dirs(const std::optional<std::string>& dll_dir = std::nullopt,
                                         const DllDirsArg& dll_dirs = {});
std::vector<std::string> _build_dll_dirs(const SearchContext& ctx,
                                         const std::optional<std::string>& dll_dir = std::nullopt,
                                         const DllDirsArg& dll_dirs = {});

// The full path of the first file `name` in `dirs`, or nothing.
std::optional<std::string> _find_dll(std::string_view name, const std::vector<std::string>& dirs);
std::optional<std::string> _find_dll(const SearchContext& ctx, std::string_view name,
                                     const std::vector<std::string>& dirs);

}  // namespace quillbrook
