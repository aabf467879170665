// The dynamic-library layer through the real dlopen path, with the fixture
// libraries copied into temporary folders.
#include "platform/dynlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/fixture_libs.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The 7 put into the environment comes back as the call's result, which shows that the looked-up
// pointer really runs code in the copied library and is not merely non-null.
TEST(DynamicLibrary, LoadsByFullPathAndCallsAnExport) {
    TempDir tmp;
    const fs::path file = testing::install_fixture("nvda", "nvdaControllerClient.dll", tmp.path());
    testing::ScopedEnv running("QB_FIXTURE_NVDA_RUNNING", "7");

    const auto lib = DynamicLibrary::try_load_path(file.string());
    // ASSERT ends the test here when the optional is empty, because the lines below dereference
    // it.
    ASSERT_TRUE(lib);
    EXPECT_TRUE(lib->loaded());
    EXPECT_EQ(lib->path(), file.string());
    const auto test_if_running = lib->function<int (*)()>("nvdaController_testIfRunning");
    EXPECT_EQ(test_if_running(), 7);
    // The same file loaded again is the same library.
    EXPECT_EQ(DynamicLibrary::load_path(file.string()).symbol("nvdaController_testIfRunning"),
              reinterpret_cast<void*>(test_if_running));
}

TEST(DynamicLibrary, FailedLoadsGiveTheWindowsLoaderNumbers) {
    TempDir tmp;
    testing::write_not_a_library(tmp.path() / "Tolk.dll");
    fs::create_directories(tmp.path() / "folder.dll");
    const struct {
        fs::path path;
        unsigned long code;
    } cases[] = {
        {tmp.path() / "missing.dll", dynlib_error::kModNotFound},
        {tmp.path() / "Tolk.dll", dynlib_error::kBadExeFormat},
        {tmp.path() / "folder.dll", dynlib_error::kAccessDenied},
    };
    // Each path goes through both entry points. The try form returns empty and leaves a code and a
    // text to be asked for; the throwing form carries the same code in its exception. The code is
    // read straight after the try call because a later failure would replace it. For missing.dll
    // the exception text has to contain "(error 126)".
    for (const auto& c : cases) {
        EXPECT_FALSE(DynamicLibrary::try_load_path(c.path.string())) << c.path;
        EXPECT_EQ(DynamicLibrary::last_error(), c.code) << c.path;
        EXPECT_NE(DynamicLibrary::last_error_text().find(c.path.string()), std::string::npos);
        try {
            DynamicLibrary::load_path(c.path.string());
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const DynamicLibraryError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(std::string(e.what()).find("(error " + std::to_string(c.code) + ")"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(DynamicLibrary::try_load("qb-no-such-library.dll"));
    EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kModNotFound);
}

TEST(DynamicLibrary, MissingExportsAndUnload) {
    TempDir tmp;
    const fs::path file =
        testing::install_fixture("nvda-no-cancel", "nvdaControllerClient64.dll", tmp.path());
    DynamicLibrary lib = DynamicLibrary::load_path(file.string());
    EXPECT_NE(lib.symbol("nvdaController_speakText"), nullptr);
    EXPECT_EQ(lib.symbol("nvdaController_cancelSpeech"), nullptr);
    EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kProcNotFound);
    // The view's 26 characters are the 24 of an existing export's name, a NUL and an x. Handed on
    // as a C string it would end at the NUL and find nvdaController_speakText, so the null result
    // shows that the full length counts.
    EXPECT_EQ(lib.symbol(std::string_view("nvdaController_speakText\0x", 26)), nullptr);
    try {
        lib.function<int (*)()>("nvdaController_cancelSpeech");
        ADD_FAILURE() << "no error for a missing export";
    } catch (const MissingExport& e) {
        EXPECT_EQ(e.code(), dynlib_error::kProcNotFound);
        EXPECT_EQ(std::string(e.what()),
                  "nvdaController_cancelSpeech not found in " + file.string());
    }

    // Unloading reaches every copy of the handle; forgetting one unloads nothing.
    const DynamicLibrary copy = lib;
    { const DynamicLibrary forgotten = lib; }
    // The inner copy is already destroyed and the library is still loaded, so the end of a
    // handle's life does not unload. The explicit unload below does, and the const copy sees it
    // because copies share one loaded state.
    EXPECT_TRUE(copy.loaded());
    lib.unload();
    EXPECT_FALSE(copy.loaded());
    EXPECT_EQ(copy.symbol("nvdaController_speakText"), nullptr);
    // A second unload has no effect and must not raise.
    EXPECT_NO_THROW(lib.unload());
    EXPECT_FALSE(DynamicLibrary().loaded());
}

TEST(DynamicLibrary, NamesThatCannotBeHandedToTheLoaderRaise) {
    // The explicit length keeps the embedded NUL in the view: 4 letters, the NUL and 4 more
    // characters make 9. Without it the view would stop at "Tolk". These refusals are exceptions
    // even from the try form, whose empty result is kept for libraries that fail to load.
    for (const std::string_view name : {std::string_view(""), std::string_view("dll/Tolk.dll"),
                                        std::string_view("Tolk\0.dll", 9)}) {
        EXPECT_THROW(DynamicLibrary::try_load(name), std::invalid_argument) << name;
    }
    // The path form demands a full path, so a bare name and one relative to the current folder are
    // both refused.
    for (const std::string_view path :
         {std::string_view(""), std::string_view("Tolk.dll"), std::string_view("./Tolk.dll"),
          std::string_view("/tmp/Tolk\0.dll", 14)}) {
        EXPECT_THROW(DynamicLibrary::try_load_path(path), std::invalid_argument) << path;
    }
}

TEST(DynamicLibrary, BareNameNeverComesFromTheCurrentDirectory) {
    TempDir tmp;
    testing::install_fixture("tolk", "Tolk.dll", tmp.path());
    // A bare name is answered by a library already loaded under it, so a Tolk.dll left loaded by
    // another test could make this load succeed. A fresh process starts without one.
    testing::in_fresh_process([&] {
        const testing::ScopedChdir cwd(tmp.path());
        EXPECT_FALSE(DynamicLibrary::try_load("Tolk.dll"));
        EXPECT_EQ(DynamicLibrary::last_error(), dynlib_error::kModNotFound);
    });
}

TEST(DynamicLibrary, BareNameFindsTheLibraryBesideTheExecutable) {
    TempDir program;
    TempDir elsewhere;
    const fs::path helper = program.path() / "load_helper";
    // The search starts from the running program's own folder, so the helper has to be copied next
    // to the fixture.
    fs::copy_file(QB_LOAD_HELPER, helper);
    const fs::path beside = testing::install_fixture("tolk", "Tolk.dll", program.path());
    testing::install_fixture("tolk-no-output", "Tolk.dll", elsewhere.path());

    // Started from another folder that holds a library of the same name.
    const auto run = testing::run_program({helper.string(), "Tolk.dll"}, elsewhere.path());
    // The helper exits with 0 after a failed load too; the printed path is what tells the right
    // library from its namesake in the working folder.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "loaded " + beside.string() + "\n");

    const auto missing = testing::run_program({helper.string(), "nvdaControllerClient.dll"});
    EXPECT_EQ(missing.output, "failed 126\n");
}

TEST(DynamicLibrary, BareNameAnswersWithTheLibraryAlreadyLoadedUnderIt) {
    TempDir tmp;
    const fs::path file =
        testing::install_fixture("nvda", "nvdaControllerClient64.dll", tmp.path());
    testing::in_fresh_process([&] {
        // This failure comes first to show that the name alone finds nothing, so the later success
        // can only come from the load by path in between.
        EXPECT_FALSE(DynamicLibrary::try_load("nvdaControllerClient64.dll"));
        const DynamicLibrary by_path = DynamicLibrary::load_path(file.string());
        const auto by_name = DynamicLibrary::try_load("nvdaControllerClient64.dll");
        ASSERT_TRUE(by_name);
        EXPECT_EQ(by_name->path(), file.string());
        // Equal addresses mean that both handles refer to one loaded image, not to two copies of
        // the file.
        EXPECT_EQ(by_name->symbol("nvdaController_speakText"),
                  by_path.symbol("nvdaController_speakText"));
    });
}

}  // namespace
}  // namespace quillbrook
