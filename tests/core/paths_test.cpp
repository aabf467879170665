/*
 * Checks how the data folder is chosen by pointing the environment variables at scratch folders
 * and asking _pick_data_dir which one it takes. The candidates are LOCALAPPDATA, XDG_DATA_HOME,
 * the home folder, the program's own folder and last the temporary folder. Each block sets its own
 * variables, and the scoped objects end with it, so the blocks do not affect one another. The last
 * test follows the chosen folder into the file paths built from it.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "core/paths.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// An "unwritable" directory for root too: a regular file stands where the
// directory would have to be created.
std::string blocked(const TempDir& dir) {
    testing::write_file(dir.path() / "file", "x");
    return (dir.path() / "file" / "sub").string();
}

TEST(DataDirectory, CandidatesInOrder) {
    // A separate folder for each candidate, so the returned path alone tells which one won.
    TempDir local, xdg, home, app, tmp;
    ScopedEnv t("TMPDIR", tmp.str().c_str());
#ifdef _WIN32
    ScopedEnv t_win("TMP", tmp.str().c_str());  // where Windows takes its temporary folder
#endif
    {
        ScopedEnv a("LOCALAPPDATA", local.str().c_str());
        ScopedEnv b("XDG_DATA_HOME", xdg.str().c_str());
        EXPECT_EQ(_pick_data_dir(app.str()), (local.path() / "Quillbrook").string());
        EXPECT_TRUE(fs::is_directory(local.path() / "Quillbrook"));
        // The file used to try out writing must not be left behind.
        EXPECT_FALSE(fs::exists(local.path() / "Quillbrook" / ".write_probe"));
    }
    {
        ScopedEnv a("LOCALAPPDATA", "");
        ScopedEnv b("XDG_DATA_HOME", xdg.str().c_str());
        EXPECT_EQ(_pick_data_dir(app.str()), (xdg.path() / "Quillbrook").string());
    }
    {
        // LOCALAPPDATA set but failing: XDG_DATA_HOME is not looked at.
        ScopedEnv a("LOCALAPPDATA", blocked(local).c_str());
        ScopedEnv b("XDG_DATA_HOME", xdg.str().c_str());
        EXPECT_EQ(_pick_data_dir(app.str()), app.str());
    }
    {
        ScopedEnv a("LOCALAPPDATA", nullptr);
        ScopedEnv b("XDG_DATA_HOME", nullptr);
        ScopedEnv h("HOME", home.str().c_str());
        EXPECT_EQ(_pick_data_dir(app.str()),
                  (home.path() / ".local" / "share" / "Quillbrook").string());
    }
    {
        ScopedEnv a("LOCALAPPDATA", nullptr);
        ScopedEnv b("XDG_DATA_HOME", nullptr);
        ScopedEnv h("HOME", nullptr);
        // The program's folder is used as it is, without a Quillbrook subfolder.
        EXPECT_EQ(_pick_data_dir(app.str()), app.str());
        const std::string unwritable_app = blocked(app);
        const std::string chosen = _pick_data_dir(unwritable_app);
        EXPECT_EQ(chosen, (tmp.path() / "Quillbrook").string());
#ifndef _WIN32
        struct stat st {};
        // lstat describes the entry itself and would not follow a link, so the mode read is that
        // of the folder.
        ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    }
}

#ifndef _WIN32  // modes and links of a shared temporary directory
TEST(DataDirectory, AnUnsafeTemporaryDirectoryIsRefused) {
    TempDir app, tmp, elsewhere;
    ScopedEnv t("TMPDIR", tmp.str().c_str());
    ScopedEnv a("LOCALAPPDATA", nullptr);
    ScopedEnv b("XDG_DATA_HOME", nullptr);
    ScopedEnv h("HOME", nullptr);
    const std::string unwritable_app = blocked(app);
    // A link planted by someone else, and a directory others may write into.
    fs::create_directory_symlink(elsewhere.path(), tmp.path() / "Quillbrook");
    // With every candidate refused, the program's folder is returned even though it cannot be
    // written.
    EXPECT_EQ(_pick_data_dir(unwritable_app), unwritable_app);
    // Removes the link only; the folder it points to stays.
    fs::remove(tmp.path() / "Quillbrook");
    fs::create_directory(tmp.path() / "Quillbrook");
    ::chmod((tmp.path() / "Quillbrook").c_str(), 0777);
    EXPECT_EQ(_pick_data_dir(unwritable_app), unwritable_app);
    ::chmod((tmp.path() / "Quillbrook").c_str(), 0700);
    // The same folder is accepted once only its owner has access, so the refusal before it was due
    // to the mode.
    EXPECT_EQ(_pick_data_dir(unwritable_app), (tmp.path() / "Quillbrook").string());
}
#endif

TEST(DataDirectory, ProgramPathsDeriveTheThreeFiles) {
    TempDir local;
    // Puts the data folder in scratch space, so the test does not touch the user's real records.
    ScopedEnv a("LOCALAPPDATA", local.str().c_str());
    const ProgramPaths p = compute_program_paths();
    EXPECT_FALSE(p.app_dir.empty());
    EXPECT_TRUE(fs::is_directory(p.app_dir));
    EXPECT_EQ(p.data_dir, (local.path() / "Quillbrook").string());
    EXPECT_EQ(p.settings_path, (fs::path(p.data_dir) / "settings.json").string());
    EXPECT_EQ(p.achievements_path, (fs::path(p.data_dir) / "achievements.json").string());
    EXPECT_EQ(p.log_path, (fs::path(p.data_dir) / "game.log").string());
}

}  // namespace
}  // namespace quillbrook
