#include "core/paths.h"

#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillbrook {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Creates the directory (with parents) and proves it writable with a probe file.
bool usable(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    const fs::path probe = dir / ".write_probe";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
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
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<ProgramPaths>& stored() {
    static std::optional<ProgramPaths> paths;
    return paths;
}

}  // namespace

std::string _app_dir(const char* argv0) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path().string();
    if (argv0 && *argv0) {
        const fs::path p = fs::absolute(argv0, ec).lexically_normal();
        if (!ec) return p.parent_path().string();
    }
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

std::string _pick_data_dir(const std::string& app_dir) {
    std::vector<fs::path> candidates;
    if (auto local = env("LOCALAPPDATA")) candidates.emplace_back(fs::path(*local) / "Quillbrook");
    else if (auto xdg = env("XDG_DATA_HOME")) candidates.emplace_back(fs::path(*xdg) / "Quillbrook");
    else if (auto home = env("HOME")) candidates.emplace_back(fs::path(*home) / ".local" / "share" / "Quillbrook");
    candidates.emplace_back(app_dir);
    for (const auto& dir : candidates)
        if (usable(dir)) return dir.string();

    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (!ec && !tmp.empty()) {
        const fs::path dir = tmp / "Quillbrook";
        if (safe_private_dir(dir) && usable(dir)) return dir.string();
    }
    return app_dir;
}

ProgramPaths compute_program_paths(const char* argv0) {
    ProgramPaths p;
    p.app_dir = _app_dir(argv0);
    p.data_dir = _pick_data_dir(p.app_dir);
    p.settings_path = (fs::path(p.data_dir) / "settings.json").string();
    p.achievements_path = (fs::path(p.data_dir) / "achievements.json").string();
    p.log_path = (fs::path(p.data_dir) / "game.log").string();
    return p;
}

const ProgramPaths& program_paths() {
    if (!stored()) stored() = compute_program_paths();
    return *stored();
}

void init_program_paths(ProgramPaths paths) { stored() = std::move(paths); }

}  // namespace quillbrook
