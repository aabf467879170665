#include "core/paths.h"

#include <sys/stat.h>

#include <cerrno>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/open_file.h"
#include "base/utf8_path.h"
#include "platform/process.h"

namespace quillbrook {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env(const char* name) {
    auto v = process::environment_variable(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// Creates the directory (with parents) and proves it writable with a probe file.
bool usable(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    const fs::path probe = dir / ".write_probe";
    std::FILE* f = files::open_stream(utf8_of(probe), "wb");
    if (!f) return false;
    const bool written = std::fwrite("ok", 1, 2, f) == 2;
    const bool closed = std::fclose(f) == 0;
    fs::remove(probe, ec);  // a probe that stays behind is harmless
    return written && closed;
}

// A shared temporary directory is only ours when it is a real directory that
// we own and nobody else may write into; otherwise another user could have
// planted it (or a link) to read or replace our files.
bool safe_private_dir(const fs::path& dir) {
#ifdef _WIN32
    // The temporary directory is the user's own (under the profile); what
    // remains to refuse is a link or junction planted at the name.
    std::error_code ec;
    fs::create_directory(dir, ec);
    const fs::file_status st = fs::symlink_status(dir, ec);
    return !ec && fs::is_directory(st);
#else
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#endif
}

std::optional<ProgramPaths>& stored() {
    static std::optional<ProgramPaths> paths;
    return paths;
}

}  // namespace

std::string _app_dir(const char* argv0) {
    std::error_code ec;
    if (const auto exe = process::executable_path(); exe && !exe->empty())
        return utf8_of(path_from_utf8(*exe).parent_path());
    if (argv0 && *argv0) {
        const fs::path p = fs::absolute(path_from_utf8(argv0), ec).lexically_normal();
        if (!ec) return utf8_of(p.parent_path());
    }
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : utf8_of(cwd);
}

std::string _pick_data_dir(const std::string& app_dir) {
    std::vector<fs::path> candidates;
    if (auto local = env("LOCALAPPDATA"))
        candidates.emplace_back(path_from_utf8(*local) / "Quillbrook");
    else if (auto xdg = env("XDG_DATA_HOME"))
        candidates.emplace_back(path_from_utf8(*xdg) / "Quillbrook");
    else if (auto home = env("HOME"))
        candidates.emplace_back(path_from_utf8(*home) / ".local" / "share" / "Quillbrook");
    candidates.emplace_back(path_from_utf8(app_dir));
    for (const auto& dir : candidates)
        if (usable(dir)) return utf8_of(dir);

    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (!ec && !tmp.empty()) {
        const fs::path dir = tmp / "Quillbrook";
        if (safe_private_dir(dir) && usable(dir)) return utf8_of(dir);
    }
    return app_dir;
}

ProgramPaths compute_program_paths(const char* argv0) {
    ProgramPaths p;
    p.app_dir = _app_dir(argv0);
    p.data_dir = _pick_data_dir(p.app_dir);
    const fs::path data = path_from_utf8(p.data_dir);
    p.settings_path = utf8_of(data / "settings.json");
    p.achievements_path = utf8_of(data / "achievements.json");
    p.log_path = utf8_of(data / "game.log");
    return p;
}

const ProgramPaths& program_paths() {
    if (!stored()) stored() = compute_program_paths();
    return *stored();
}

void init_program_paths(ProgramPaths paths) { stored() = std::move(paths); }

}  // namespace quillbrook
