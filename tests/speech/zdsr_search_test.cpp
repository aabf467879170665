// The ZDSR output's code tables and its search for the library: the registry's
// uninstall entries and the candidate folders, in their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/registry.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/zdsr_backend.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

using registry::MemoryRegistry;
using registry::Root;
using registry::Value;
using testing::ScopedEnv;
using testing::TempDir;
using Strings = std::vector<std::string>;

// 5 falls in the gap between 4 and 8, 0 and -1 lie below the table; each must give the fallback
// text with its own number in it.
TEST(ZdsrCodes, StateTexts) {
    const std::pair<int, const char*> cases[] = {
        {1, "版本不匹配（ZDSRAPI 与读屏对不上，多半是 dll 太旧）"},
        {2, "争渡没有运行，或当前是公益档/未授权（GetSpeakState=2）"},
        {3, "正在朗读（可用）"},
        {4, "空闲（可用）"},
        {8, "命令没有成功送达"},
        {9, "独立通道尚未就绪"},
        {5, "GetSpeakState 返回未知值 5"},
        {0, "GetSpeakState 返回未知值 0"},
        {-1, "GetSpeakState 返回未知值 -1"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(_zdsr_describe_state(code), text) << code;
}

// The codes of Speak have a table of their own: 3 means speaking as a state, yet here it is an
// unknown value. Merging the two tables would break that row.
TEST(ZdsrCodes, SpeakTexts) {
    const std::pair<int, const char*> cases[] = {
        {1, "Speak 返回 1：版本不匹配"},
        {2, "Speak 返回 2：争渡没有运行，或未授权"},
        {8, "Speak 返回 8：命令没有成功送达"},
        {9, "Speak 返回 9：独立通道尚未就绪"},
        {3, "Speak 返回未知值 3"},
        {-7, "Speak 返回未知值 -7"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(_zdsr_describe_speak(code), text) << code;
}

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Installs an in-memory registry for one test.
class ZdsrRegistry : public ::testing::Test {
  protected:
    // The body runs after reg has been built, though reg is declared further down. The destructor
    // takes the reader away again, which ZdsrRegistryNone relies on when it runs in the same
    // process.
    ZdsrRegistry() { registry::set_reader(reg); }
    ~ZdsrRegistry() override { registry::set_reader(nullptr); }

    // An entry with only one of the two values has to be built with reg->set() directly, as
    // entry() writes both.
    void entry(Root root, MemoryRegistry::View view, const std::string& id, Value display,
               Value location) {
        const std::string key = std::string(kUninstall) + "\\" + id;
        reg->set(root, view, key, "DisplayName", std::move(display));
        reg->set(root, view, key, "InstallLocation", std::move(location));
    }

    std::shared_ptr<MemoryRegistry> reg = std::make_shared<MemoryRegistry>();
    static constexpr auto k64 = MemoryRegistry::View::bits64;
    static constexpr auto k32 = MemoryRegistry::View::bits32;
};

TEST_F(ZdsrRegistry, ProductMatchesComeBeforeLooseOnes) {
    // Found first (HKEY_LOCAL_MACHINE), but only a loose match.
    entry(Root::local_machine, k64, "{1}", Value::text("ZdSr Screen Reader"),
          Value::text("C:\\Loose"));
    entry(Root::local_machine, k32, "{2}", Value::text("Other zDSR tool"),
          Value::text("C:\\Loose32\\"));
    // Found last (HKEY_CURRENT_USER): a product match, with blanks and two
    // trailing backslashes.
    entry(Root::current_user, k64, "{3}", Value::text("争渡读屏 2024"),
          Value::text("  D:\\Apps\\争渡\\\\  "));
    // Installed at a drive's root: the root, not the drive's current directory.
    entry(Root::current_user, k64, "{4}", Value::text("zdsr"), Value::text("E:\\\\"));
    // The default view of a 64-bit program is the 64-bit view, so HKLM's
    // 64-bit entry is seen twice; HKCU is one tree seen in all three views.
    // Duplicates are left to the candidate list.
    EXPECT_EQ(_zdsr_registry_install_dirs(),
              (Strings{"D:\\Apps\\争渡", "D:\\Apps\\争渡", "D:\\Apps\\争渡", "C:\\Loose",
                       "C:\\Loose", "C:\\Loose32", "E:\\", "E:\\", "E:\\"}));
    EXPECT_EQ(reg->open_keys(), 0u);
}

TEST_F(ZdsrRegistry, EntriesThatAreNotUsableTextAreIgnored) {
    // Each of the next rows spoils one side and keeps the other good. A name wrongly accepted
    // would add another C:\Good to the result, a folder wrongly accepted would add its own text.
    const auto name = Value::text("争渡");
    const auto dir = Value::text("C:\\Good");
    entry(Root::local_machine, k64, "number-name", Value::number(7), dir);
    entry(Root::local_machine, k64, "list-name", Value::text_list({"争渡"}), dir);
    // The bytes spell a name that would match as text, so it is the value's type that rules it
    // out.
    entry(Root::local_machine, k64, "bytes-name", Value::binary("zdsr"), dir);
    entry(Root::local_machine, k64, "empty-name", Value::text(""), dir);
    entry(Root::local_machine, k64, "other-product", Value::text("NVDA"), dir);
    entry(Root::local_machine, k64, "number-dir", name, Value::number(3));
    entry(Root::local_machine, k64, "list-dir", name, Value::text_list({"C:\\List"}));
    entry(Root::local_machine, k64, "bytes-dir", name, Value::binary("C:\\Bytes"));
    entry(Root::local_machine, k64, "blank-dir", name, Value::text(" \t "));
    entry(Root::local_machine, k64, "empty-dir", name, Value::text(""));
    reg->add_key(Root::local_machine, k64,
                 std::string(kUninstall) + "\\no-values");  // nothing to read
    reg->set(Root::local_machine, k64, std::string(kUninstall) + "\\no-dir", "DisplayName", name);
    // Both values are good here, but the key itself refuses to open. The search has to skip it and
    // carry on with the other entries.
    entry(Root::local_machine, k64, "locked", name, Value::text("C:\\Locked"));
    reg->refuse_key(Root::local_machine, k64, std::string(kUninstall) + "\\locked");
    // An expandable string counts as text too. The entry is in the 64-bit tree, which the default
    // visit and the 64-bit visit both reach, hence two results.
    entry(Root::local_machine, k64, "good", Value{registry::kTypeExpandText, "争渡"},
          Value::text("C:\\Good\\"));
    EXPECT_EQ(_zdsr_registry_install_dirs(), (Strings{"C:\\Good", "C:\\Good"}));
    EXPECT_EQ(reg->open_keys(), 0u);
}

TEST_F(ZdsrRegistry, RootsAndViewsThatCannotBeOpenedArePassedOver) {
    entry(Root::local_machine, k64, "a", Value::text("争渡"), Value::text("C:\\M64"));
    entry(Root::local_machine, k32, "b", Value::text("争渡"), Value::text("C:\\M32"));
    entry(Root::current_user, k64, "c", Value::text("ZDSR"), Value::text("C:\\User"));
    // The second argument picks the view, with 0 for the default one. Both ways to C:\M64 are now
    // shut, C:\M32 keeps its single way, and C:\User is left with two of its three.
    reg->refuse_root(Root::local_machine, 0);
    reg->refuse_root(Root::local_machine, registry::kWow64_64Key);
    reg->refuse_root(Root::current_user, registry::kWow64_32Key);
    EXPECT_EQ(_zdsr_registry_install_dirs(), (Strings{"C:\\M32", "C:\\User", "C:\\User"}));
    // A refused root still counts as a visit. The entries opened are b once and c twice.
    EXPECT_EQ(reg->calls().open, 6 + 3);  // six visits, three opened entries
    EXPECT_EQ(reg->open_keys(), 0u);
}

#ifndef _WIN32  // Windows always has a registry (windows_zdsr_registry_test.cpp)
TEST(ZdsrRegistryNone, NoRegistryFindsNothing) {
    ASSERT_EQ(registry::reader(), nullptr);
    EXPECT_TRUE(_zdsr_registry_install_dirs().empty());
}
#endif

// The environment variables of the search, unset for each test unless it sets them.
class ZdsrCandidates : public ZdsrRegistry {
  protected:
    ScopedEnv pinned{"A11Y_ZDSR_DIR", nullptr};
    ScopedEnv x86{"ProgramFiles(x86)", nullptr};
    ScopedEnv programs{"ProgramFiles", nullptr};
    TempDir tmp;
};

TEST_F(ZdsrCandidates, PinnedFoldersAreTakenAsWritten) {
    // The value is split at semicolons, each part is trimmed of blanks and then of quotes at its
    // ends, and parts left empty are dropped. Trimming isn't repeated, so the third row keeps the
    // blanks around "inner". Folders are neither checked for existence nor compared: /missing/dir
    // stays, and /same stays twice. A value with no usable part gives an empty list, not the
    // ordinary search.
    const std::pair<const char*, Strings> cases[] = {
        {"\"/opt/zdsr one\";;  /missing/dir  ", {"/opt/zdsr one", "/missing/dir"}},
        {"/same;/same", {"/same", "/same"}},
        {" \"\" \"inner\" \"\" ", {" \"inner\" "}},
        {";", {}},
        {" ; ;\t", {}},
        {"\"\";\"\"\"", {}},
    };
    entry(Root::local_machine, k64, "x", Value::text("争渡"), Value::text(tmp.str()));
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("A11Y_ZDSR_DIR", value);
        EXPECT_EQ(ZdsrBackend::build_candidates(), expected) << value;
    }
    EXPECT_EQ(reg->calls().total(), 0);  // a pinned search reads no registry
}

TEST_F(ZdsrCandidates, RegistryThenProgramFoldersThenOwnFolders) {
    namespace fs = std::filesystem;
    const fs::path product = tmp.path() / "product";
    const fs::path loose = tmp.path() / "loose";
    const fs::path programs_dir = tmp.path() / "Program Files";
    for (const fs::path& p :
         {product, loose, programs_dir / "zdsr" / "zdsr", programs_dir / "zdsr" / "zdcloud"})
        fs::create_directories(p);
    // The loose match has the lower id, yet the product must be listed first. Each entry is found
    // through two views but may appear once. The third folder is not created on disk, so it has to
    // drop out although its name is a product match.
    entry(Root::local_machine, k64, "1", Value::text("zdsr"), Value::text(loose.string()));
    entry(Root::local_machine, k64, "2", Value::text("争渡"), Value::text(product.string()));
    entry(Root::local_machine, k64, "3", Value::text("争渡"),
          Value::text((tmp.path() / "gone").string()));
    // Both variables name the same folder: its two sub-folders appear once.
    ScopedEnv a("ProgramFiles(x86)", programs_dir.c_str());
    // The added slash makes the two values differ as text, so comparing the variables alone would
    // not catch the duplicate.
    ScopedEnv b("ProgramFiles", (programs_dir.string() + "/").c_str());

    Strings expected = {product.string(), loose.string(), (programs_dir / "zdsr" / "zdsr").string(),
                        (programs_dir / "zdsr" / "zdcloud").string()};
    // Where the test program lies depends on the build, so its folders are worked out here. Either
    // may be absent, and one that equals an earlier candidate is not added again.
    for (const auto& own : {_script_dir(), _exe_dir()})
        if (own && std::find(expected.begin(), expected.end(), *own) == expected.end())
            expected.push_back(*own);
    EXPECT_EQ(ZdsrBackend::build_candidates(), expected);
}

// The same list on a Windows machine as the search sees it: folders compare
// case-folded, with "\\" and "/" alike.
TEST_F(ZdsrRegistry, CandidatesUnderWindowsPathRules) {
    // Written already folded, in lower case with backslashes, because is_dir looks up the folded
    // form of what it is asked. A folder added in another spelling would never be found.
    const std::set<std::string> folders = {"d:\\zdsr", "c:\\program files (x86)\\zdsr\\zdsr",
                                           "c:\\program files (x86)\\zdsr\\zdcloud",
                                           "c:\\games\\quillbrook"};
    auto fold = [](std::string p) {
        for (char& c : p)
            if (c == '/') c = '\\';
        return text::ascii_lower(p);
    };
    std::map<std::string, std::string> env = {
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramFiles", "c:/program files (x86)/"},
    };
    std::set<std::string> unreadable;
    SearchContext ctx;
    ctx.style = PathStyle::Windows;
    // Captures by reference: later changes to env and unreadable reach ctx without building it
    // anew.
    ctx.getenv = [&](const std::string& name) -> std::optional<std::string> {
        if (unreadable.count(name) > 0) throw std::runtime_error("unreadable");
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    ctx.cwd = [] { return std::optional<std::string>("C:\\Games\\Quillbrook"); };
    ctx.home = [] { return std::optional<std::string>("C:\\Users\\Player"); };
    ctx.executable_path = [] {
        return std::optional<std::string>("C:\\Games\\Quillbrook\\quillbrook.exe");
    };
    ctx.main_file = ctx.executable_path;
    ctx.first_argument = [] { return std::optional<std::string>(); };
    ctx.unpack_dir = [] { return std::optional<std::string>(); };
    ctx.frozen = [] { return true; };
    ctx.is_dir = [&](const std::string& p) { return folders.count(fold(p)) > 0; };
    ctx.is_file = [](const std::string&) { return false; };

    // These two name one folder in different spellings; the product match comes first, so its
    // spelling stays, less the trailing backslash.
    entry(Root::local_machine, k64, "a", Value::text("争渡"), Value::text("D:\\ZDSR\\"));
    entry(Root::current_user, k64, "b", Value::text("zdsr"), Value::text("d:\\zdsr"));
    const Strings expected = {"D:\\ZDSR", "C:\\Program Files (x86)\\zdsr\\zdsr",
                              "C:\\Program Files (x86)\\zdsr\\zdcloud", "C:\\Games\\Quillbrook"};
    EXPECT_EQ(ZdsrBackend::build_candidates(ctx), expected);

    // A variable that cannot be read counts as unset.
    unreadable.insert("ProgramFiles(x86)");
    // With the first variable gone, the second supplies the same folders in its own spelling:
    // lower case kept, slashes turned into backslashes.
    EXPECT_EQ(ZdsrBackend::build_candidates(ctx),
              (Strings{"D:\\ZDSR", "c:\\program files (x86)\\zdsr\\zdsr",
                       "c:\\program files (x86)\\zdsr\\zdcloud", "C:\\Games\\Quillbrook"}));
    // No folder in the set lies under C:\Program Files, and the other variable is still
    // unreadable, so both program folders drop out.
    env["ProgramFiles"] = "C:\\Program Files";
    EXPECT_EQ(ZdsrBackend::build_candidates(ctx), (Strings{"D:\\ZDSR", "C:\\Games\\Quillbrook"}));
    // The pinned list is read through the context too.
    env["A11Y_ZDSR_DIR"] = " \"E:\\Readers\\\" ; e:/readers ";
    // Pinned entries keep their spelling, even the trailing backslash and the duplicate, and need
    // not exist.
    EXPECT_EQ(ZdsrBackend::build_candidates(ctx), (Strings{"E:\\Readers\\", "e:/readers"}));
}

}  // namespace
}  // namespace quillbrook
