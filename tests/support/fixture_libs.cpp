#include "tests/support/fixture_libs.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include "platform/process.h"
#include "tests/support/subprocess.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
    // Windows refuses to replace a DLL that a process has loaded, but lets it
    // be renamed: the loaded copy moves aside first.
    if (fs::exists(target)) {
        static int moved = 0;
        fs::rename(target, dir / (std::string(file) + ".old" + std::to_string(++moved)));
    }
#endif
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

#ifdef _WIN32
// Windows has no fork: the test program runs again with only the calling test
// selected, and the variable below names which of the test's calls to run.
// That run goes through the test up to the call, runs the body and exits;
// calls before it are skipped, as their bodies never touched the parent.
namespace {
constexpr const char* kFreshVariable = "QB_FRESH_PROCESS_CALL";
}

void in_fresh_process(const std::function<void()>& body) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_NE(test, nullptr);
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    static std::string counted_test;
    static int calls = 0;
    if (counted_test != name) {
        counted_test = name;
        calls = 0;
    }
    const std::string id = name + "#" + std::to_string(calls++);
    if (const char* wanted = std::getenv(kFreshVariable); wanted != nullptr && *wanted != '\0') {
        if (id != wanted) return;
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "uncaught " << e.what();
        }
        std::fflush(nullptr);
        ExitProcess(::testing::Test::HasFailure() ? 1 : 0);
    }
    const std::optional<std::string> program = process::executable_path();
    ASSERT_TRUE(program);
    // The run leaves its temporary folders behind (it ends without unwinding):
    // they go into a folder of its own, removed here.
    const TempDir child_tmp;
    ProgramRun run;
    {
        const ScopedEnv fresh(kFreshVariable, id.c_str());
        const ScopedEnv tmp_env("TMP", child_tmp.str().c_str());
        const ScopedEnv temp_env("TEMP", child_tmp.str().c_str());
        run = run_program({*program, "--gtest_filter=" + name});
    }
    EXPECT_EQ(run.status, 0) << "the test body failed in its own process:\n" << run.output;
}
#else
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

#endif

}  // namespace quillbrook::testing
