#pragma once
// A fresh directory per test, removed afterwards, with small file helpers.
#include <filesystem>
#include <string>
#include <vector>

namespace quillbrook::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
// A text file the program wrote, its line ends read as "\n" (Windows writes
// "\r\n").
std::string read_text_file(const std::filesystem::path& p);
// The separator of the paths the program builds on this platform.
#ifdef _WIN32
inline constexpr const char* kDirSep = "\\";
#else
inline constexpr const char* kDirSep = "/";
#endif
// The names in a folder but `except`.
std::vector<std::string> names_in(const std::filesystem::path& dir, const std::string& except);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
void write_file(const std::filesystem::path& p, const std::string& content);

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
#ifdef _WIN32
    // A path's own text (UTF-16 there), as UTF-8.
    ScopedEnv(const char* name, const wchar_t* value);
    ScopedEnv(const char* name, std::nullptr_t)
        : ScopedEnv(name, static_cast<const char*>(nullptr)) {}
#endif
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Makes `dir` the current directory for one scope.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::filesystem::path& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace quillbrook::testing
