#pragma once
// The fixture libraries from the tests' side: where the build put them,
// installing copies into temporary folders, reading their logs back, and
// running a test body in a process of its own.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::testing {

// The folder of one fixture variant ("tolk", "nvda", "tolk-no-output", ...).
std::filesystem::path fixture_dir(std::string_view variant);
// Copies a fixture library into `dir` (created when missing), replacing a file
// of that name; returns the copy.
std::filesystem::path install_fixture(std::string_view variant, std::string_view file,
                                      const std::filesystem::path& dir);
// A file under a library's name that is no library at all.
void write_not_a_library(const std::filesystem::path& file);

// The lines of a log file; none when it does not exist.
std::vector<std::string> read_lines(const std::filesystem::path& file);

// One text as a fixture screen reader received it (QB_FIXTURE_TOLK_SPEECH_LOG).
struct SpokenText {
    bool interrupt = false;
    std::string text;
    bool operator==(const SpokenText&) const = default;
};
std::vector<SpokenText> read_speech_log(const std::filesystem::path& file);

// Runs `body` in a forked child and fails the calling test when the child's
// expectations failed (they are reported as usual) or the child died. Windows
// has no fork: there the test program runs the calling test again in a new
// process, up to this call, and runs the body there; what the test did before
// the call is done again in that process, with its own temporary folders. A library
// loaded by the body stays in the child: libraries are never unloaded, and one
// loaded earlier under a name would answer every later bare-name load of it.
void in_fresh_process(const std::function<void()>& body);

}  // namespace quillbrook::testing
