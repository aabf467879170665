#pragma once
// Where the program lives and where it may write. Fixed once, early at start,
// before logging is configured; nothing here logs.
#include <string>

namespace quillbrook {

struct ProgramPaths {
    std::string app_dir;
    std::string data_dir;
    std::string settings_path;
    std::string achievements_path;
    std::string log_path;
};

// The program directory: the running executable's directory; when that cannot
// be found, the directory of `argv0` made absolute; failing both, the current
// working directory. Never fails.
std::string _app_dir(const char* argv0 = nullptr);

// The first candidate that can be created and written: LOCALAPPDATA (or, when
// unset or empty, XDG_DATA_HOME, or else HOME/.local/share) joined with
// "Quillbrook"; the program directory; the temporary directory joined with
// "Quillbrook" when it is safe to use; failing all, the program directory.
std::string _pick_data_dir(const std::string& app_dir);

// Computes all five values in order.
ProgramPaths compute_program_paths(const char* argv0 = nullptr);

// The program-wide values. Until init_program_paths runs they are computed on
// first use from the running executable.
const ProgramPaths& program_paths();
void init_program_paths(ProgramPaths paths);

}  // namespace quillbrook
