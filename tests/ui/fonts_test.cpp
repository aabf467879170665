#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/logging.h"
#include "base/utf8_path.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/style/fonts.h"

namespace quillbrook {
namespace {

const char* const WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// A font file of another family than the bundled default face.
const char* const DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// SDL_ttf may return null for the family name, and building a std::string from null is undefined,
// so that case becomes an empty string.
std::string family(const Font& f) {
    const char* name = TTF_FontFaceFamilyName(f.get());
    return name ? name : "";
}

// Every role present at its own size and from the expected family.
void expect_complete(const FontTable& fonts, const std::string& expected_family) {
    // A failed ASSERT returns from this helper alone, and the calling test goes on.
    ASSERT_EQ(fonts.size(), 11u);
    for (const auto& [role, size] : font_roles()) {
        SCOPED_TRACE(role);
        const Font* f = find_font(fonts, role);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->point_size(), size);
        EXPECT_EQ(family(*f), expected_family);
    }
}

std::string default_family() {
    return family(open_default_font(20));
}

TEST(FontTable, RolesAndCandidatesAreTheProgramsOwn) {
    // Other tests here depend on this order and these sizes: 40 belongs to "card" alone, the
    // eighth role, and 24 to "content" alone, the last, so failing at one of those sizes hits
    // exactly one role.
    const std::vector<std::pair<std::string, int>> roles = {
        {"title", 96},     {"title_small", 72}, {"button", 36}, {"button_small", 28},
        {"body", 28},      {"small", 20},       {"info", 28},   {"card", 40},
        {"key_ready", 32}, {"step_title", 32},  {"content", 24}};
    EXPECT_EQ(font_roles(), roles);
    EXPECT_EQ(FontSources::default_candidates(),
              (std::vector<std::string>{"C:/Windows/Fonts/msyh.ttc", "C:/Windows/Fonts/simhei.ttf",
                                        "/System/Library/Fonts/PingFang.ttc", WQY}));
    EXPECT_EQ(FontSources{}.default_face, default_face_path());
}

TEST(FontTable, DefaultFaceIsBundledBesideTheExecutableAndRendersChinese) {
    const std::string path = default_face_path();
    EXPECT_EQ(std::filesystem::path(path).filename(), DEFAULT_FACE_FILE);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    Font f = open_default_font(28);
    ASSERT_TRUE(f);
    EXPECT_TRUE(TTF_GlyphIsProvided32(f.get(), U'中'));
    EXPECT_TRUE(TTF_GlyphIsProvided32(f.get(), U'开'));
    EXPECT_TRUE(TTF_GlyphIsProvided32(f.get(), U'！'));
    // Latin letters and digits too: "KEY READY!" and percentages use this face.
    for (const char32_t c : U"KEY READY!0123456789%")
        if (c) {
            // The loop runs over the literal's whole array, including its terminating zero, which
            // the condition skips.
            EXPECT_TRUE(TTF_GlyphIsProvided32(f.get(), c)) << static_cast<int>(c);
        }
    const TextSurface s = text_cache().render(f, "新成就！", Colors::BLACK);
    EXPECT_GT(s->w, 3 * 20);
    int inked = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (read_pixel(s.get(), x, y).a > 128) ++inked;
    EXPECT_GT(inked, 100);
}

// The line says which face is used: the bundled one, by family and file.
std::string bundled_face_line() {
    return "未找到系统中文字体，使用自带字体 " + default_family() + "（" + default_face_path() +
           "）\n";
}

TEST(FontTable, NoCandidatePresentGivesOneLineNamingTheDefaultFaceUsedForEveryRole) {
    testing::TempDir dir;
    FontSources sources;
    sources.candidates = {dir.file("none-1.ttc"), dir.file("none-2.ttf")};
    std::ostringstream out;
    const FontTable fonts = load_fonts(sources, out);
    EXPECT_EQ(default_family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(out.str(), bundled_face_line());
    expect_complete(fonts, default_family());
}

TEST(FontTable, ACandidateThatCannotBeOpenedIsReportedAndTheNextOneUsed) {
    testing::TempDir dir;
    const std::string broken = dir.file("msyh.ttc");
    testing::write_file(broken, "not a font at all");
    FontSources sources;
    sources.candidates = {broken, DROID};
    std::ostringstream out;
    const FontTable fonts = load_fonts(sources, out);
    const std::string text = out.str();
    const std::string head = "加载字体失败 " + broken + ": ";
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_GT(text.size(), head.size() + 1);  // SDL_ttf's reason follows
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
    expect_complete(fonts, "Droid Sans Fallback");
}

// Opens real files but fails `path` at one size, as a broken face can.
FontSources failing_at(const std::string& path, int failing_size, std::vector<std::string>& log) {
    FontSources sources;
    // The log is captured by reference, so it must outlive the returned sources.
    sources.open = [path, failing_size, &log](const std::string& p, int size) {
        // The attempt is logged before the throw, so a failing open counts as well.
        log.push_back(p + "@" + std::to_string(size));
        if (p == path && size == failing_size) throw FontError("Couldn't set font size");
        return open_font(p, size);
    };
    return sources;
}

TEST(FontTable, ACandidateFailingAtALaterRoleIsReplacedWhole) {
    std::vector<std::string> log;
    FontSources sources = failing_at(DROID, 40, log);  // "card" is the eighth role
    sources.candidates = {DROID, WQY};
    std::ostringstream out;
    const FontTable fonts = load_fonts(sources, out);
    EXPECT_EQ(out.str(), "加载字体失败 " + std::string(DROID) + ": Couldn't set font size\n");
    expect_complete(fonts, "WenQuanYi Micro Hei");  // no role left from the failed file
    // Seven roles open from the first file and the eighth fails, which makes 8 attempts; the
    // second file then supplies all 11 roles from the start.
    ASSERT_EQ(log.size(), 8u + 11u);
    EXPECT_EQ(log[7], std::string(DROID) + "@40");
}

TEST(FontTable, ALaterRoleFailingWithNoOtherCandidateFallsBackToTheDefaultFace) {
    std::vector<std::string> log;
    FontSources sources = failing_at(DROID, 24, log);  // the last role, "content"
    sources.candidates = {DROID};
    std::ostringstream out;
    const FontTable fonts = load_fonts(sources, out);
    EXPECT_NE(default_family(), "Droid Sans Fallback");
    EXPECT_EQ(out.str(), "加载字体失败 " + std::string(DROID) + ": Couldn't set font size\n" +
                             bundled_face_line());
    expect_complete(fonts, default_family());
}

TEST(FontTable, AMissingDefaultFaceIsRaised) {
    testing::TempDir dir;
    FontSources sources;
    sources.candidates = {};
    sources.default_face = dir.file("gone.ttf");
    std::ostringstream out;
    EXPECT_THROW(load_fonts(sources, out), FontError);
    EXPECT_EQ(out.str(), "") << "no face in use to name";
}

// A bundled face that is missing or damaged: the error is logged once per
// path, naming the face and where it was sought; the caller still gets the
// error. A face that opens logs nothing.
TEST(BundledFaces, AFaceThatCannotBeOpenedIsLoggedOnceWithItsNameAndPlace) {
    testing::TempDir dir;
    const std::filesystem::path folder = dir.path() / path_from_utf8("程序 目录");
    std::filesystem::create_directories(folder);
    const std::string missing = utf8_of(folder / DEFAULT_FACE_FILE);
    const std::string damaged = utf8_of(folder / SYMBOL_FACE_FILE);
    testing::write_file(folder / SYMBOL_FACE_FILE, "not a font at all");
    const std::filesystem::path present = dir.path() / "present" / DEFAULT_FACE_FILE;
    std::filesystem::create_directories(present.parent_path());
    std::filesystem::copy_file(default_face_path(), present);

    struct Case {
        std::string path;
        std::string logged;  // the start of the one error line; empty: none
    };
    const std::vector<Case> cases = {
        {missing, "ERROR:root:缺少随程序提供的字体 quillbrook-default-face.ttc（查找位置：" +
                      missing + "）"},
        {damaged,
         "ERROR:root:无法打开随程序提供的字体 quillbrook-symbol-face.ttf（" + damaged + "）："},
        {utf8_of(present), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        logging::ScopedCapture cap;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (c.logged.empty())
                EXPECT_TRUE(open_bundled_face(c.path, 16 + attempt));
            else
                EXPECT_THROW(open_bundled_face(c.path, 16 + attempt), FontError);
        }
        if (c.logged.empty()) {
            EXPECT_TRUE(cap.lines().empty()) << cap.lines().front();
            continue;
        }
        ASSERT_EQ(cap.lines().size(), 1u);
        EXPECT_EQ(cap.lines()[0].rfind(c.logged, 0), 0u) << cap.lines()[0];
        if (c.path == damaged)
            EXPECT_GT(cap.lines()[0].size(), c.logged.size());  // SDL_ttf's reason
        else
            EXPECT_EQ(cap.lines()[0], c.logged);
    }
}

TEST(FontTable, EachRoleIsASeparatelyOpenedFont) {
    std::ostringstream out;
    FontSources sources;
    sources.candidates = {DROID};
    const FontTable fonts = load_fonts(sources, out);
    EXPECT_EQ(out.str(), "");
    std::set<std::uint64_t> ids;
    std::set<TTF_Font*> handles;
    for (const auto& [role, font] : fonts) {
        ids.insert(font.id());
        handles.insert(font.get());
    }
    // Several roles share a size, such as "button_small", "body" and "info" at 28, yet each still
    // has its own id and handle.
    EXPECT_EQ(ids.size(), 11u);
    EXPECT_EQ(handles.size(), 11u);
}

TEST(Fonts, AFontMayBeReleasedAfterTheFontShutDown) {
    {
        Font f = open_default_font(16);
        Font moved = open_default_font(18);
        // Moving the font must not hide it from the shut-down: g is expected to be closed just
        // like f, which never moved.
        Font g = std::move(moved);
        ASSERT_TRUE(f);
        shutdown_fonts();
        EXPECT_EQ(TTF_WasInit(), 0);
        EXPECT_FALSE(f) << "closed by the shut-down";
        EXPECT_FALSE(g);
    }  // releasing them now closes nothing twice
    // Without this, the next open would fail because the library is not initialised, whatever the
    // path, and so would later tests.
    ASSERT_EQ(TTF_Init(), 0);
    EXPECT_THROW(open_font("/nonexistent/font.ttf", 12), FontError);
}

TEST(Fonts, OpeningBeforeTtfInitIsAnError) {
    shutdown_fonts();
    EXPECT_THROW(open_default_font(12), FontError);
    // Restores the library for the tests that run after this one in the same process.
    ASSERT_EQ(TTF_Init(), 0);
}

TEST(Fonts, DefaultFontsOpensEachSizeOnceAndFallsBackForMissingRoles) {
    DefaultFonts defaults;
    const Font& a = defaults.at(33);
    const Font& b = defaults.at(33);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.point_size(), 33);
    FontTable table;
    table.emplace("small", open_default_font(20));
    // The size argument matters for the fallback alone: the table's own font of size 20 is
    // returned although 18 was asked for.
    EXPECT_EQ(&defaults.role_or_default(table, "small", 18), &table.at("small"));
    const Font& fallback = defaults.role_or_default(table, "button_small", 24);
    EXPECT_EQ(fallback.point_size(), 24);
    // The fallback stays with DefaultFonts and is not added to the table.
    EXPECT_EQ(find_font(table, "button_small"), nullptr);
}

}  // namespace
}  // namespace quillbrook
