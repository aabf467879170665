// Windows only: the dynamic-library layer over the system's loader with
// fixture DLLs, where the loader's own rules show.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/dynlib.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;

TEST(WindowsDynamicLibrary, ALibrarysOwnDependencyIsFoundBesideIt) {
    testing::TempDir tmp;
    const fs::path folder = tmp.path() / "reader";
    testing::install_fixture("dependency", "qbfix_dependency.dll", folder);
    const fs::path user =
        testing::install_fixture("dependency", "qbfix_uses_dependency.dll", folder);
    testing::in_fresh_process([&] {
        // The plain load of a full path does not look beside the library.
        EXPECT_EQ(LoadLibraryW(user.wstring().c_str()), nullptr);
        EXPECT_EQ(GetLastError(), dynlib_error::kModNotFound);
        auto lib = DynamicLibrary::try_load_path(user.string());
        ASSERT_TRUE(lib) << DynamicLibrary::last_error_text();
        EXPECT_EQ(lib->path(), user.string());
        EXPECT_EQ(lib->function<int (*)()>("qbfix_uses_dependency_value")(), 42);
        lib->unload();
        EXPECT_FALSE(lib->loaded());
    });
}

TEST(WindowsDynamicLibrary, WithoutItsDependencyTheLoaderSays126) {
    testing::TempDir tmp;
    const fs::path user =
        testing::install_fixture("dependency", "qbfix_uses_dependency.dll", tmp.path());
    testing::in_fresh_process([&] {
        EXPECT_FALSE(DynamicLibrary::try_load_path(user.string()));
        EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kModNotFound);
        EXPECT_NE(DynamicLibrary::last_error_text().find(user.string()), std::string::npos);
    });
}

TEST(WindowsDynamicLibrary, BareNamesNeverLeaveTheProgramAndSystemFolders) {
    testing::TempDir tmp;
    testing::install_fixture("dependency", "qbfix_dependency.dll", tmp.path());
    const testing::ScopedChdir cwd(tmp.path());
    // Also not through PATH.
    const testing::ScopedEnv path("PATH", tmp.path().c_str());
    EXPECT_FALSE(DynamicLibrary::try_load("qbfix_dependency.dll"));
    EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kModNotFound);
    // A system library by its bare name comes from the system folder.
    auto kernel = DynamicLibrary::try_load("kernel32.dll");
    ASSERT_TRUE(kernel);
    EXPECT_NE(kernel->symbol("GetProcAddress"), nullptr);
    EXPECT_EQ(kernel->symbol("NoSuchExport"), nullptr);
    EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kProcNotFound);
    EXPECT_THROW(DynamicLibrary::try_load("C:\\Windows\\kernel32.dll"), std::invalid_argument);
    EXPECT_THROW(DynamicLibrary::try_load_path("relative\\kernel32.dll"), std::invalid_argument);
}

}  // namespace
}  // namespace quillbrook
