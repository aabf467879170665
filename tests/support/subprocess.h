#pragma once
// Runs a program and captures what it writes to standard output.
#include <filesystem>
#include <string>
#include <vector>

namespace quillbrook::testing {

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string output;
};

// argv[0] is the program's path; the program inherits the environment and runs
// in `working_dir` (the current directory when empty).
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::filesystem::path& working_dir = {});

}  // namespace quillbrook::testing
