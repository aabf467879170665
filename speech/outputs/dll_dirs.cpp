#include "speech/outputs/dll_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "base/utf8_path.h"
#include "platform/process.h"
#include "speech/outputs/failure.h"

namespace quillbrook {

namespace {

constexpr const char* kPinVariable = "A11Y_DLL_DIR";

// A backslash is an ordinary file name character in Posix style, so it separates components in
// Windows style alone.
bool is_sep(PathStyle style, char c) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

// Calls a context member; a member that is not set or raises gives nothing.
std::optional<std::string> ask(const std::function<std::optional<std::string>()>& member) {
    if (!member) return std::nullopt;
    return _safe([&] { return member(); }).value_or(std::nullopt);
}

bool ask(const std::function<bool(const std::string&)>& member, const std::string& path) {
    if (!member) return false;
    return _safe([&] { return member(path); }, false);
}

// Keeps empty pieces: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers drop the blanks.
std::vector<std::string> split_components(std::string_view rest, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(sep, start), rest.size());
        parts.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "." and empty components dropped, ".." taking back the one before it (never
// above the root of a rooted path).
std::string collapse(std::string_view rest, char sep, bool rooted) {
    std::vector<std::string> kept;
    for (std::string& part : split_components(rest, sep)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." already kept has no known folder to cancel, so "../../x" stays whole in an
            // unrooted path, while "a/b/../c" becomes "a/c".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (rooted) continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += sep;
        out += kept[i];
    }
    return out;
}

// A Windows path in its drive ("C:" or "\\server\share"), whether the rest
// starts at the root, and the rest. "/" is read as "\".
struct WinPath {
    std::string drive;
    bool rooted = false;
    std::string rest;
};

std::string backslashed(std::string_view p) {
    std::string s(p);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// For "\\server\share\dir" the drive is "\\server\share" and the rest "\dir"; for "C:tools" they
// are "C:" and "tools", not rooted. A drive longer than two characters therefore marks a network
// share, which win_normalize and win_absolute rely on.
WinPath win_split(std::string_view raw) {
    const std::string p = backslashed(raw);
    WinPath w;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        const std::size_t server_end = p.find('\\', 2);
        const std::size_t share_end =
            server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
        w.drive = p.substr(0, share_end);
    } else if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':') {
        w.drive = p.substr(0, 2);
    }
    w.rest = p.substr(w.drive.size());
    w.rooted = !w.rest.empty() && w.rest[0] == '\\';
    return w;
}

// A share counts as rooted even with nothing after it, so ".." cannot climb out of it and a bare
// share gains a final backslash. An empty relative path comes out as ".".
std::string win_normalize(const WinPath& w) {
    const bool unc = w.drive.size() > 2;
    const bool rooted = w.rooted || unc;
    std::string out = w.drive;
    if (rooted) out += '\\';
    out += collapse(w.rest, '\\', rooted);
    return out.empty() ? "." : out;
}

std::optional<std::string> win_absolute(const SearchContext& ctx, const std::string& p) {
    const WinPath w = win_split(p);
    const bool unc = w.drive.size() > 2;
    if (unc || (!w.drive.empty() && w.rooted)) return win_normalize(w);
    const auto cwd = ask(ctx.cwd);
    if (!cwd) return std::nullopt;
    const WinPath here = win_split(*cwd);
    std::string joined;
    if (!w.drive.empty()) {
        // "C:name": relative to the current directory when it is on that drive.
        joined = text::ascii_lower(w.drive) == text::ascii_lower(here.drive)
                     ? backslashed(*cwd) + "\\" + w.rest
                     : w.drive + "\\" + w.rest;
    } else if (w.rooted) {
        // "\tools" lacks just the drive: with the current directory "D:\game" it becomes
        // "D:\tools".
        joined = here.drive + w.rest;
    } else {
        joined = backslashed(*cwd) + "\\" + w.rest;
    }
    // Split again because the drive may have come from the current directory; a share there must
    // be set apart before ".." is collapsed.
    return win_normalize(win_split(joined));
}

std::optional<std::string> posix_absolute(const SearchContext& ctx, std::string p) {
    if (p.empty() || p.front() != '/') {
        const auto cwd = ask(ctx.cwd);
        if (!cwd) return std::nullopt;
        p = *cwd + "/" + p;
    }
    // Appended: GCC 12 warns falsely (-Wrestrict) on a literal + a temporary.
    return std::string("/").append(collapse(p, '/', true));
}

// Expands "~" alone or before a separator; "~name" is returned as it is, and so is the path when
// no home folder is known.
std::string expand_home(const SearchContext& ctx, std::string_view path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && !is_sep(ctx.style, path[1]))) {
        return std::string(path);
    }
    const auto home = ask(ctx.home);
    if (!home || home->empty()) return std::string(path);
    return *home + std::string(path.substr(1));
}

// Expects an absolute path. The slash at the root is kept, so "/game" gives "/" and "C:\game.exe"
// gives "C:\", not "C:", which would mean the current folder of that drive.
std::string parent_dir(PathStyle style, const std::string& abs) {
    if (style == PathStyle::Posix) {
        const std::size_t slash = abs.rfind('/');
        if (slash == std::string::npos) return abs;
        return slash == 0 ? "/" : abs.substr(0, slash);
    }
    const WinPath w = win_split(abs);
    const std::size_t slash = w.rest.rfind('\\');
    if (slash == std::string::npos) return abs;
    return w.drive + (slash == 0 ? std::string("\\") : w.rest.substr(0, slash));
}

// The directory of a file path, when that directory exists.
std::optional<std::string> existing_parent(const SearchContext& ctx, const std::string& file) {
    // Made absolute first, so that a bare file name has a folder: the current directory.
    const auto abs = absolute_path(ctx, file);
    if (!abs) return std::nullopt;
    std::string dir = parent_dir(ctx.style, *abs);
    if (!ask(ctx.is_dir, dir)) return std::nullopt;
    return dir;
}

// The current directory counts only when it is the program's own (the
// executable's): a library planted wherever the game happens to be started
// from must not be loaded. A11Y_DLL_DIR names any other folder explicitly.
bool is_program_dir(const SearchContext& ctx, const std::string& dir) {
    const auto exe = _exe_dir(ctx);
    const auto abs = absolute_path(ctx, dir);
    // Compared by key, so trailing separators, and case in Windows style, make no difference; an
    // unknown folder on either side means no.
    return exe && abs && dir_key(ctx.style, *exe) == dir_key(ctx.style, *abs);
}

std::optional<std::string> env_value(const std::string& name) {
    return process::environment_variable(name.c_str());
}

}  // namespace

const SearchContext& SearchContext::process() {
    // Built once, on first use. The cwd member still asks the system at each call, so a later
    // change of the current directory is seen.
    static const SearchContext context = [] {
        namespace fs = std::filesystem;
        SearchContext c;
#ifdef _WIN32
        c.style = PathStyle::Windows;
        // "~" is the user's profile folder there.
        c.home = [] {
            auto home = env_value("USERPROFILE");
            return home ? home : env_value("HOME");
        };
#else
        c.style = PathStyle::Posix;
        c.home = [] { return env_value("HOME"); };
#endif
        c.getenv = &env_value;
        // current_path throws when the directory cannot be read; ask turns that into no answer.
        c.cwd = []() -> std::optional<std::string> { return utf8_of(fs::current_path()); };
        c.executable_path = &process::executable_path;
        c.main_file = &process::executable_path;
        c.first_argument = &process::first_argument;
        c.unpack_dir = []() -> std::optional<std::string> { return std::nullopt; };
        // Always true here, so _build_dll_dirs always asks for the executable's folder with this
        // context. main_file names the same executable, and the duplicate folder is removed later.
        c.frozen = [] { return true; };
        c.is_dir = [](const std::string& p) {
            std::error_code ec;
            return fs::is_directory(path_from_utf8(p), ec);
        };
        c.is_file = [](const std::string& p) {
            std::error_code ec;
            return fs::is_regular_file(path_from_utf8(p), ec);
        };
        return c;
    }();
    return context;
}

std::string join_path(PathStyle style, std::string_view dir, std::string_view name) {
    std::string out(dir);
    // "C:" gets no separator: "C:name" is relative to that drive's current folder, while "C:\name"
    // would be at its root.
    const bool drive_only = style == PathStyle::Windows && out.size() == 2 && out[1] == ':';
    if (!out.empty() && !is_sep(style, out.back()) && !drive_only) {
        out += style == PathStyle::Windows ? '\\' : '/';
    }
    out += name;
    return out;
}

std::optional<std::string> absolute_path(const SearchContext& ctx, std::string_view path) {
    return _safe([&] {
               const std::string expanded = expand_home(ctx, path);
               return ctx.style == PathStyle::Windows ? win_absolute(ctx, expanded)
                                                      : posix_absolute(ctx, expanded);
           })
        .value_or(std::nullopt);
}

// For comparing only: "C:\Game\" and "c:/game" both give "c:\game" in Windows style, and "/" gives
// an empty key, so the result must not be used as a path.
std::string dir_key(PathStyle style, std::string_view abs_path) {
    std::string key = style == PathStyle::Windows ? text::ascii_lower(backslashed(abs_path))
                                                  : std::string(abs_path);
    while (!key.empty() && is_sep(style, key.back())) key.pop_back();
    return key;
}

bool _exists(const std::optional<std::string>& path) {
    return _exists(SearchContext::process(), path);
}

bool _exists(const SearchContext& ctx, const std::optional<std::string>& path) {
    return path && !path->empty() && ask(ctx.is_file, *path);
}

bool _is_target_process_frozen() {
    return _is_target_process_frozen(SearchContext::process());
}

bool _is_target_process_frozen(const SearchContext& ctx) {
    return ctx.frozen && _safe([&] { return ctx.frozen(); }, false);
}

std::optional<std::string> _exe_dir() {
    return _exe_dir(SearchContext::process());
}

std::optional<std::string> _exe_dir(const SearchContext& ctx) {
    const auto exe = ask(ctx.executable_path);
    if (!exe || exe->empty()) return std::nullopt;
    return existing_parent(ctx, *exe);
}

std::optional<std::string> _script_dir() {
    return _script_dir(SearchContext::process());
}

std::optional<std::string> _script_dir(const SearchContext& ctx) {
    // A known main file decides alone, whatever the outcome.
    if (const auto main = ask(ctx.main_file); main && !main->empty()) {
        return existing_parent(ctx, *main);
    }
    const auto first = ask(ctx.first_argument);
    if (!first || first->empty()) return std::nullopt;
    return existing_parent(ctx, *first);
}

std::optional<std::string> _unpack_dir() {
    return _unpack_dir(SearchContext::process());
}

std::optional<std::string> _unpack_dir(const SearchContext& ctx) {
    auto dir = ask(ctx.unpack_dir);
    if (!dir || dir->empty() || !ask(ctx.is_dir, *dir)) return std::nullopt;
    return dir;
}

std::vector<std::string> _dedupe_dirs(const DirEntries& dirs) {
    return _dedupe_dirs(SearchContext::process(), dirs);
}

std::vector<std::string> _dedupe_dirs(const std::vector<std::string>& dirs) {
    return _dedupe_dirs(SearchContext::process(), DirEntries(dirs.begin(), dirs.end()));
}

std::vector<std::string> _dedupe_dirs(const SearchContext& ctx, const DirEntries& dirs) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& entry : dirs) {
        // Absent entries are allowed, so callers can push a lookup's result without testing it.
        if (!entry || entry->empty()) continue;
        const auto abs = absolute_path(ctx, *entry);
        if (!abs || !ask(ctx.is_dir, *abs)) continue;
        // insert reports whether the key is new, so the first spelling wins: in Windows style
        // "C:\Game" followed by "c:/game" leaves "C:\Game" alone.
        if (seen.insert(dir_key(ctx.style, *abs)).second) out.push_back(*abs);
    }
    return out;
}

DllDirsArg::DllDirsArg(const char* path) {
    if (path != nullptr) entries_.emplace_back(path);
}

DllDirsArg::DllDirsArg(std::string path) {
    entries_.emplace_back(std::move(path));
}

DllDirsArg::DllDirsArg(const std::vector<std::string>& paths)
    : entries_(paths.begin(), paths.end()) {}

std::vector<std::string> _build_dll_dirs(const std::optional<std::string>& dll_dir,
                                         const DllDirsArg& dll_dirs) {
    return _build_dll_dirs(SearchContext::process(), dll_dir, dll_dirs);
}

std::vector<std::string> split_dir_list(std::string_view value) {
    std::vector<std::string> dirs;
    for (const std::string& piece : split_components(value, ';')) {
        // White space goes before the quotes, since a quote is at the end of the piece only once
        // the blanks around it are gone.
        std::string_view p = text::trim(piece);
        while (!p.empty() && p.front() == '"') p.remove_prefix(1);
        while (!p.empty() && p.back() == '"') p.remove_suffix(1);
        if (!p.empty()) dirs.emplace_back(p);
    }
    return dirs;
}

std::vector<std::string> _build_dll_dirs(const SearchContext& ctx,
                                         const std::optional<std::string>& dll_dir,
                                         const DllDirsArg& dll_dirs) {
    std::optional<std::string> pinned;
    if (ctx.getenv) pinned = _safe([&] { return ctx.getenv(kPinVariable); }).value_or(std::nullopt);
    if (pinned && !pinned->empty()) {
        // The variable alone decides: its entries, and nothing added to them.
        const std::vector<std::string> pieces = split_dir_list(*pinned);
        // A value with no usable folder, such as ";", still ends the search here with an empty
        // list instead of falling back to the usual places.
        return _dedupe_dirs(ctx, DirEntries(pieces.begin(), pieces.end()));
    }

    DirEntries collected;
    const auto unpack = _unpack_dir(ctx);
    // An unpack folder counts as a packaged build even without the sign. Either folder pushed here
    // may be absent; _dedupe_dirs skips it.
    if (_is_target_process_frozen(ctx) || unpack) {
        collected.push_back(_exe_dir(ctx));
        collected.push_back(unpack);
    }
    collected.push_back(_script_dir(ctx));
    if (dll_dir && !dll_dir->empty()) collected.push_back(dll_dir);
    collected.insert(collected.end(), dll_dirs.entries().begin(), dll_dirs.entries().end());
    if (const auto cwd = ask(ctx.cwd); cwd && is_program_dir(ctx, *cwd)) collected.push_back(cwd);

    // Duplicates go before the sub-directories are added, and these follow all base folders: A and
    // B give A, B, A/dll, B/dll. The second pass drops the "dll" folders that don't exist.
    const std::vector<std::string> base = _dedupe_dirs(ctx, collected);
    DirEntries with_subdirs(base.begin(), base.end());
    for (const std::string& dir : base) with_subdirs.push_back(join_path(ctx.style, dir, "dll"));
    return _dedupe_dirs(ctx, with_subdirs);
}

std::optional<std::string> _find_dll(std::string_view name, const std::vector<std::string>& dirs) {
    return _find_dll(SearchContext::process(), name, dirs);
}

std::optional<std::string> _find_dll(const SearchContext& ctx, std::string_view name,
                                     const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        const std::string path = join_path(ctx.style, dir, name);
        // The order of dirs decides: a regular file in an earlier folder hides those after it, and
        // a directory of that name is passed over.
        if (_exists(ctx, path)) return path;
    }
    return std::nullopt;
}

}  // namespace quillbrook
