#pragma once
// Runs a program and captures what it writes to standard output.
#include <chrono>
#include <filesystem>
#include <functional>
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

#ifndef _WIN32
// Two copies of this process, each running `write(i)` (i is 0 or 1) until it
// is killed, both killed with SIGKILL after `run_for`, as a player's session
// may end at any moment; returns once both have ended. Throws when it cannot
// fork.
void kill_two_writers_after(std::chrono::microseconds run_for,
                            const std::function<void(int)>& write);
#endif

}  // namespace quillbrook::testing
