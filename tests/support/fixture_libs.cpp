#include "tests/support/fixture_libs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>

#include "tests/fixtures/common/fixture_support.h"
#include "tests/support/temp_dir.h"

namespace quillbrook::testing {

namespace fs = std::filesystem;

fs::path fixture_dir(std::string_view variant) {
    return fs::path(QB_FIXTURE_DIR) / variant;
}

fs::path install_fixture(std::string_view variant, std::string_view file, const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path target = dir / file;
    // Through a new file and a rename: a copy loaded earlier stays mapped intact,
    // where overwriting it in place would change the code under its feet.
    const fs::path fresh = dir / (std::string(file) + ".new");
    fs::copy_file(fixture_dir(variant) / file, fresh, fs::copy_options::overwrite_existing);
    fs::rename(fresh, target);
    return target;
}

void write_not_a_library(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_file(file, "This file only carries a library's name.\n");
}

std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<SpokenText> read_speech_log(const fs::path& file) {
    std::vector<SpokenText> spoken;
    for (const std::string& line : read_lines(file)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "malformed speech log line: " << line;
            continue;
        }
        spoken.push_back({line.substr(0, tab) == "1", fixture::unescape(line.substr(tab + 1))});
    }
    return spoken;
}

void in_fresh_process(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1) << "fork failed";
    if (child == 0) {
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "uncaught " << e.what();
        }
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test body failed in its own process (see above), status " << status;
}

}  // namespace quillbrook::testing
