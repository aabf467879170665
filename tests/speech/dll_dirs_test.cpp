// The library search list and the lookup in it: the real process on this
// machine, and contexts of their own for the rules that need one (the Windows
// path rules, a main file in a folder that is gone, a one-file package).
#include "speech/outputs/dll_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using Dirs = std::vector<std::string>;

// Checks how the list of folders searched for a library is built and how a file name is looked up
// in it. The first tests use the real process, with temporary folders and scoped environment
// variables; the later ones pass a SearchContext filled by FakeWindows, so drive letters, case
// folding and failing reads can be tried on any platform. Entries are made absolute, and missing
// folders and repeats fall away; unless the list is pinned, dll subfolders follow, and _find_dll
// then walks the result in order. Environment and working directory belong to the whole process,
// so the scoped objects must outlive the calls they serve.
std::string make_dir(const fs::path& p) {
    // Missing parents are made too, and a folder already there is no error, so a test may ask for
    // a parent and its child in either order.
    fs::create_directories(p);
    return p.string();
}

// ---- the running process ----------------------------------------------------

TEST(LibrarySearch, TheBuiltProgramIsPackagedAndItsMainFileIsTheExecutable) {
    // The path is dereferenced unchecked, so this test needs a platform that can name its own
    // executable.
    const std::string exe_dir = fs::path(*process::executable_path()).parent_path().string();
    EXPECT_TRUE(_is_target_process_frozen());
    EXPECT_EQ(_exe_dir(), exe_dir);
    EXPECT_EQ(_script_dir(), exe_dir);
    EXPECT_EQ(_unpack_dir(), std::nullopt);
}

TEST(LibrarySearch, PinnedByTheEnvironmentVariableAlone) {
    TempDir tmp;
    const std::string a = make_dir(tmp.path() / "a b");
    const std::string b = make_dir(tmp.path() / "b");
    make_dir(tmp.path() / "a b" / "dll");
    // Six pieces, of which two remain: the first loses its blanks and quotes, the second is empty,
    // b loses its slash, the missing folder is dropped, the repeated a is a duplicate and the last
    // is blank.
    const std::string value =
        "  \"" + a + "\"  ;;" + b + "/;" + (tmp.path() / "missing").string() + ";" + a + ";  ";
    const ScopedEnv pin("A11Y_DLL_DIR", value.c_str());
    // The variable replaces the whole list: both arguments, the executable's folder and the dll
    // folder inside "a b" stay out.
    EXPECT_EQ(_build_dll_dirs(std::string("/usr"), std::string("/tmp")), (Dirs{a, b}));

    // A value with no usable folder in it still pins the search, so the result is an empty list
    // and not the normal one.
    for (const char* nothing : {"   ", ";", " ; \t;", "\"\""}) {
        const ScopedEnv blank("A11Y_DLL_DIR", nothing);
        EXPECT_EQ(_build_dll_dirs(), Dirs{}) << "'" << nothing << "'";
    }
    const ScopedEnv empty("A11Y_DLL_DIR", "");
    EXPECT_EQ(_build_dll_dirs().front(), *_exe_dir());
}

// Base folders come first, in the order executable, single directory, directory list; then comes
// the dll subfolder of each base that has one. Here a/dll is already listed as an argument, so
// only c/dll is added at the end.
TEST(LibrarySearch, NormalListWithArgumentsAndDllSubfolders) {
    TempDir tmp;
    // Takes the variable out of play, so a value set on the machine that runs the tests cannot pin
    // the list.
    const ScopedEnv unpinned("A11Y_DLL_DIR", nullptr);
    const std::string a = make_dir(tmp.path() / "a");
    const std::string a_dll = make_dir(tmp.path() / "a" / "dll");
    const std::string b = make_dir(tmp.path() / "b");
    const std::string c = make_dir(tmp.path() / "c");
    const std::string c_dll = make_dir(tmp.path() / "c" / "dll");
    const std::string exe = *_exe_dir();
    // The lists below leave out a dll folder beside the test program, which is right only while
    // there is none.
    ASSERT_FALSE(fs::exists(fs::path(exe) / "dll"));

    // A dll folder named as an argument keeps its place and is not repeated.
    EXPECT_EQ(_build_dll_dirs(a_dll, Dirs{b, a + "/", (tmp.path() / "gone").string(), c}),
              (Dirs{exe, a_dll, b, a, c, c_dll}));
    // One path in place of a list is one directory.
    EXPECT_EQ(_build_dll_dirs(std::nullopt, c), (Dirs{exe, c, c_dll}));
    EXPECT_EQ(_build_dll_dirs(std::string(""), Dirs{}), (Dirs{exe}));
}

TEST(LibrarySearch, TheCurrentDirectoryIsNotSearchedUnlessItIsTheProgramsOwn) {
    TempDir tmp;
    const ScopedEnv unpinned("A11Y_DLL_DIR", nullptr);
    make_dir(tmp.path() / "dll");
    // Both the working directory and its dll folder hold the library, so a list with either of
    // them would make the lookup succeed.
    testing::write_file(tmp.path() / "Tolk.dll", "planted");
    testing::write_file(tmp.path() / "dll" / "Tolk.dll", "planted");
    // Declared after tmp and so destroyed before it: the process has left the folder by the time
    // the TempDir goes. Windows does not delete a folder that is some process's working directory.
    const testing::ScopedChdir cwd(tmp.path());
    const Dirs dirs = _build_dll_dirs();
    EXPECT_EQ(dirs, (Dirs{*_exe_dir()}));
    EXPECT_EQ(_find_dll("Tolk.dll", dirs), std::nullopt);

    // Started from its own folder, that folder is listed once, first.
    const testing::ScopedChdir own(*_exe_dir());
    EXPECT_EQ(_build_dll_dirs(), (Dirs{*_exe_dir()}));
}

TEST(LibrarySearch, FindsTheFirstFileAndPassesOverFolders) {
    TempDir tmp;
    const std::string a = make_dir(tmp.path() / "a");
    const std::string b = make_dir(tmp.path() / "b");
    const std::string c = make_dir(tmp.path() / "c");
    // A folder with the library's name stands first in the search order. The lookup has to ask for
    // a file, not merely for something of that name, to pass on to b.
    make_dir(tmp.path() / "a" / "Tolk.dll");
    testing::write_file(tmp.path() / "b" / "Tolk.dll", "b");
    testing::write_file(tmp.path() / "c" / "Tolk.dll", "c");
    // The result is compared as text, so the expected path needs the platform's own separator.
    EXPECT_EQ(_find_dll("Tolk.dll", {a, b, c}), b + testing::kDirSep + "Tolk.dll");
    EXPECT_EQ(_find_dll("Tolk.dll", {a}), std::nullopt);
    EXPECT_EQ(_find_dll("Tolk.dll", {}), std::nullopt);

#ifndef _WIN32  // Wine makes no symbolic links
    fs::create_symlink(tmp.path() / "c" / "Tolk.dll", tmp.path() / "link.dll");
    // A link is followed, and one that leads to a file counts as a file.
    EXPECT_TRUE(_exists((tmp.path() / "link.dll").string()));
#endif
    EXPECT_TRUE(_exists(b + testing::kDirSep + "Tolk.dll"));
    EXPECT_FALSE(_exists(a + testing::kDirSep + "Tolk.dll"));
    EXPECT_FALSE(_exists(std::string("")));
    EXPECT_FALSE(_exists(std::nullopt));
    EXPECT_FALSE(_exists((tmp.path() / "none").string()));
}

#ifndef _WIN32  // Windows folds case (the Windows-style cases below)
TEST(LibrarySearch, DedupeOnThisMachineKeepsCaseAndStripsTrailingSlashes) {
    TempDir tmp;
    const std::string upper = make_dir(tmp.path() / "Readers");
    const std::string lower = make_dir(tmp.path() / "readers");
    const testing::ScopedChdir cwd(tmp.path());
    // The absent entries are skipped, "readers" resolves against the working directory,
    // "./Readers/../readers" reduces to the same folder, the second upper repeats the first, and
    // "missing" does not exist. Two folders that differ only in case both stay.
    EXPECT_EQ(_dedupe_dirs(DirEntries{std::nullopt, "", upper + "//", "readers",
                                      "./Readers/../readers", upper, "missing"}),
              (Dirs{upper, lower}));
    // With HOME at the temporary folder, "~/Readers" becomes upper and a bare "~" becomes the
    // folder itself.
    const ScopedEnv home("HOME", tmp.str().c_str());
    EXPECT_EQ(_dedupe_dirs(Dirs{"~/Readers", "~"}), (Dirs{upper, tmp.str()}));
}
#endif

// ---- contexts of their own --------------------------------------------------

// A Windows machine as the search sees it: folders compare case-folded.
struct FakeWindows {
    // Held in folded form, so a lookup has to fold its argument first.
    std::set<std::string> dirs;
    std::set<std::string> files;
    // What A11Y_DLL_DIR reads as, with nullopt for not set. It is read at each call, so a test can
    // set it after construction.
    std::optional<std::string> pin;
    // Its callbacks capture this, so a copied FakeWindows would still answer from the object it
    // was copied from. Each test builds one in place.
    SearchContext ctx;

    // Gives one spelling for a path: "c:/games/READERS" becomes "c:\games\readers". Trailing
    // separators and ".." are left alone, so the search must have resolved those before it asks
    // whether a folder exists.
    static std::string fold(std::string p) {
        for (char& c : p)
            if (c == '/') c = '\\';
        return text::ascii_lower(p);
    }

    // The starting state is a packaged program whose executable, main file and current directory
    // share C:\Games\Quillbrook, with no unpack folder and no pin. Tests replace single callbacks
    // to leave that state.
    FakeWindows() {
        for (const char* d :
             {"C:\\", "C:\\Games", "C:\\Games\\Quillbrook", "C:\\Games\\Quillbrook\\dll",
              "C:\\Games\\Readers", "C:\\Games\\Readers\\dll", "C:\\Users\\Player",
              "C:\\Users\\Player\\dlls", "C:\\Users\\Player\\Downloads",
              "C:\\Users\\Player\\Downloads\\dll", "C:\\Tools", "D:\\relative",
              "\\\\server\\share\\dlls", "C:\\Temp\\unpack"}) {
            dirs.insert(fold(d));
        }
        ctx.style = PathStyle::Windows;
        ctx.getenv = [this](const std::string& name) {
            // Any other name reads as not set, so nothing else can be learned from this
            // environment.
            return name == "A11Y_DLL_DIR" ? pin : std::nullopt;
        };
        ctx.cwd = [] { return std::optional<std::string>("C:\\Games\\Quillbrook"); };
        ctx.home = [] { return std::optional<std::string>("C:\\Users\\Player"); };
        ctx.executable_path = [] {
            return std::optional<std::string>("C:\\Games\\Quillbrook\\quillbrook.exe");
        };
        ctx.main_file = ctx.executable_path;
        ctx.first_argument = [] { return std::optional<std::string>("quillbrook.exe"); };
        ctx.unpack_dir = [] { return std::optional<std::string>(); };
        ctx.frozen = [] { return true; };
        ctx.is_dir = [this](const std::string& p) { return dirs.count(fold(p)) > 0; };
        ctx.is_file = [this](const std::string& p) { return files.count(fold(p)) > 0; };
    }
};

TEST(LibrarySearchWindowsRules, PathsAreMadeAbsoluteAndComparedCaseFolded) {
    FakeWindows w;
    // Relative forms lean on the context: "dll" is joined to the current directory, "\Tools" takes
    // only its drive, and "C:..\..\Tools" climbs from C:\Games\Quillbrook to C:\. "D:relative"
    // starts at the root of D:, since the current directory is on another drive. Climbing above a
    // root stays at the root, and letters keep the case they were written in.
    const struct {
        const char* entry;
        const char* absolute;
    } cases[] = {
        {"C:\\Games\\Readers\\", "C:\\Games\\Readers"},
        {"c:/games/READERS", "c:\\games\\READERS"},
        {"dll", "C:\\Games\\Quillbrook\\dll"},
        {"..\\Readers\\.\\dll\\\\", "C:\\Games\\Readers\\dll"},
        {"~\\dlls", "C:\\Users\\Player\\dlls"},
        {"~/dlls", "C:\\Users\\Player\\dlls"},
        {"\\Tools", "C:\\Tools"},
        {"D:relative", "D:\\relative"},
        {"C:..\\..\\Tools", "C:\\Tools"},
        {"//server/share/dlls/", "\\\\server\\share\\dlls"},
        {"C:\\..\\..", "C:\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(absolute_path(w.ctx, c.entry), std::optional<std::string>(c.absolute)) << c.entry;
    }
    // The key serves comparison only: it is folded and loses trailing separators of both kinds,
    // while the listed path keeps its own spelling.
    EXPECT_EQ(dir_key(PathStyle::Windows, "C:\\Games\\Readers\\/"), "c:\\games\\readers");
    EXPECT_EQ(join_path(PathStyle::Windows, "C:\\Games", "Tolk.dll"), "C:\\Games\\Tolk.dll");
    // A drive root already ends in a separator, so joining must not add a second one.
    EXPECT_EQ(join_path(PathStyle::Windows, "C:\\", "Tolk.dll"), "C:\\Tolk.dll");

    // Listed once, written as its first occurrence made absolute.
    EXPECT_EQ(_dedupe_dirs(w.ctx, DirEntries{"c:/games/READERS/", "C:\\Games\\Readers\\",
                                             "C:\\Games\\Quillbrook\\..\\readers", "C:\\Nowhere"}),
              (Dirs{"c:\\games\\READERS"}));
}

TEST(LibrarySearchWindowsRules, NormalListPinnedListAndTheCurrentDirectory) {
    FakeWindows w;
    // Executable, main file and current directory are one folder: listed once,
    // and its dll folder follows every base folder.
    EXPECT_EQ(_build_dll_dirs(w.ctx, std::string("C:\\Games\\Readers\\"),
                              std::string("c:\\GAMES\\quillbrook")),
              (Dirs{"C:\\Games\\Quillbrook", "C:\\Games\\Readers", "C:\\Games\\Quillbrook\\dll",
                    "C:\\Games\\Readers\\dll"}));

    // Started from another folder: neither it nor its dll folder is searched.
    w.ctx.cwd = [] { return std::optional<std::string>("C:\\Users\\Player\\Downloads"); };
    EXPECT_EQ(_build_dll_dirs(w.ctx),
              (Dirs{"C:\\Games\\Quillbrook", "C:\\Games\\Quillbrook\\dll"}));

    // Blanks, quotes, the trailing backslash and the empty last piece go, but the lower-case
    // spelling stays. Downloads has a dll folder, and a pinned list does not add it.
    w.pin = " \"C:\\Users\\Player\\Downloads\" ; c:\\tools\\ ;";
    EXPECT_EQ(_build_dll_dirs(w.ctx), (Dirs{"C:\\Users\\Player\\Downloads", "c:\\tools"}));

    // The file is known in folded form and asked for as tolk.dll. The result is the folder joined
    // with the name asked for, not the spelling the file was registered under.
    w.files.insert(FakeWindows::fold("C:\\Games\\Quillbrook\\dll\\Tolk.dll"));
    EXPECT_EQ(_find_dll(w.ctx, "tolk.dll", {"C:\\Games\\Readers", "C:\\Games\\Quillbrook\\dll"}),
              "C:\\Games\\Quillbrook\\dll\\tolk.dll");
}

TEST(LibrarySearchWindowsRules, UnpackedAndDevelopmentRuns) {
    FakeWindows w;
    w.ctx.main_file = [] { return std::optional<std::string>("C:\\Games\\Readers\\main.py"); };
    w.ctx.unpack_dir = [] { return std::optional<std::string>("C:\\Temp\\unpack"); };
    // With frozen answering no, only the existing unpack folder makes this run count as packaged.
    // That folder has no dll subfolder, so it adds a single entry.
    w.ctx.frozen = [] { return false; };
    // A one-file package counts as packaged: executable, unpack, main-file folders.
    EXPECT_EQ(_build_dll_dirs(w.ctx),
              (Dirs{"C:\\Games\\Quillbrook", "C:\\Temp\\unpack", "C:\\Games\\Readers",
                    "C:\\Games\\Quillbrook\\dll", "C:\\Games\\Readers\\dll"}));
    // Unpackaged, no executable folder unless it is the current one.
    w.ctx.unpack_dir = [] { return std::optional<std::string>("C:\\Temp\\gone"); };
    // C:\Temp\gone is not a known folder, so it neither joins the list nor makes the run count as
    // packaged.
    w.ctx.cwd = [] { return std::optional<std::string>("C:\\Users\\Player"); };
    EXPECT_EQ(_build_dll_dirs(w.ctx), (Dirs{"C:\\Games\\Readers", "C:\\Games\\Readers\\dll"}));
}

// A main file that is named but whose folder is gone ends the question with no folder; the first
// argument is not tried in its place. Only an absent, empty or unreadable main file hands over to
// the first argument.
TEST(LibrarySearchWindowsRules, MainFileDecidesAloneThenTheFirstArgument) {
    FakeWindows w;
    w.ctx.first_argument = [] { return std::optional<std::string>("C:\\Tools\\run.exe"); };
    w.ctx.main_file = [] { return std::optional<std::string>("C:\\Removed\\main.py"); };
    EXPECT_EQ(_script_dir(w.ctx), std::nullopt);

    w.ctx.main_file = [] { return std::optional<std::string>(); };
    EXPECT_EQ(_script_dir(w.ctx), "C:\\Tools");
    w.ctx.main_file = [] { return std::optional<std::string>(""); };
    EXPECT_EQ(_script_dir(w.ctx), "C:\\Tools");
    w.ctx.main_file = []() -> std::optional<std::string> {
        throw std::runtime_error("unreadable");
    };
    EXPECT_EQ(_script_dir(w.ctx), "C:\\Tools");

    w.ctx.first_argument = [] { return std::optional<std::string>(""); };
    EXPECT_EQ(_script_dir(w.ctx), std::nullopt);
    w.ctx.first_argument = [] { return std::optional<std::string>("run.exe"); };
    // A bare file name is resolved against the current directory, so that directory becomes the
    // script folder.
    EXPECT_EQ(_script_dir(w.ctx), "C:\\Games\\Quillbrook");
}

TEST(LibrarySearchWindowsRules, FailingReadsCountAsAbsent) {
    FakeWindows w;
    w.ctx.getenv = [](const std::string&) -> std::optional<std::string> {
        throw std::runtime_error("environment unreadable");
    };
    w.ctx.cwd = []() -> std::optional<std::string> { throw std::runtime_error("cwd gone"); };
    w.ctx.executable_path = []() -> std::optional<std::string> { throw std::runtime_error("no"); };
    w.ctx.frozen = []() -> bool { throw std::runtime_error("no"); };
    EXPECT_EQ(_exe_dir(w.ctx), std::nullopt);
    EXPECT_FALSE(_is_target_process_frozen(w.ctx));
    // The main file is absolute, so no current directory is needed for it.
    EXPECT_EQ(_build_dll_dirs(w.ctx, std::string("relative")),
              (Dirs{"C:\\Games\\Quillbrook", "C:\\Games\\Quillbrook\\dll"}));
    // A context with nothing filled in gives an empty list, not an error.
    EXPECT_EQ(_build_dll_dirs(SearchContext{}), Dirs{});
}

}  // namespace
}  // namespace quillbrook
