/*
 * Checks the main menu's six-button column, its wrapping selection and what it paints. Geometry
 * and navigation are read straight from the menu object, while the painting tests draw into an
 * off-screen surface and sample pixels. A fake pointer set up before each draw decides which
 * button is hovered, and selected_index, which navigate moves, decides which one gets the keyboard
 * frame.
 */
#include "ui/screens/menu_ui.h"

#include <gtest/gtest.h>

#include "tests/screens/screens_test_support.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
using namespace testing;

// One window size and the layout expected for it. Button sizes are the 900x700 ones scaled and
// truncated: at 1280 wide, 320 * 1280 / 900 = 455.1 gives bw 455. Then x is the window centre less
// the integer half width, 640 - 227 = 413, where (1280 - 455) / 2 would give 412.
struct MenuGeometry {
    int w, h;
    int bw, bh, x;
    int tops[6];
};

// The leading :: is needed: inside quillbrook, plain `testing` finds quillbrook::testing, the
// helper namespace, before GoogleTest's.
class MenuGeometryTest : public ::testing::TestWithParam<MenuGeometry> {};

TEST_P(MenuGeometryTest, ColumnOfSixButtons) {
    const MenuGeometry& g = GetParam();
    MenuUI menu(g.w, g.h);
    ASSERT_EQ(menu.buttons.size(), 6u);
    const char* captions[] = {"开始游戏", "无尽模式", "成就", "设置", "关于", "退出"};
    for (int i = 0; i < 6; ++i) {
        // Going through order ties three sequences together: entry i of order, captions and tops
        // must describe the same button.
        const Button& b = menu.buttons.at(menu.order[i]);
        EXPECT_EQ(b.rect, (Rect{g.x, g.tops[i], g.bw, g.bh})) << menu.order[i];
        EXPECT_EQ(b.text, captions[i]);
        EXPECT_EQ(b.normal_color, Colors::WHITE);
        EXPECT_EQ(b.hover_color, Colors::HOVER);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MenuGeometryTest,
    ::testing::Values(MenuGeometry{900, 700, 320, 64, 290, {190, 270, 350, 430, 510, 590}},
                      MenuGeometry{800, 600, 284, 54, 258, {163, 231, 299, 367, 435, 503}},
                      MenuGeometry{1280, 720, 455, 65, 413, {196, 278, 360, 442, 524, 606}},
                      MenuGeometry{1920, 1080, 682, 98, 619, {294, 417, 540, 663, 786, 909}}));

// The index goes 0, 1, 0, 5, 0, so the list is left once past each end.
TEST(MenuUI, OrderAndSelectionWrapBothWays) {
    MenuUI menu(900, 700);
    EXPECT_EQ(menu.order, (std::vector<std::string>{"start", "endless", "achievements", "settings",
                                                    "about", "exit"}));
    EXPECT_EQ(menu.selected_index, 0);
    EXPECT_EQ(menu.get_selected(), "start");
    menu.navigate(1);
    EXPECT_EQ(menu.get_selected(), "endless");
    menu.navigate(-1);
    menu.navigate(-1);
    EXPECT_EQ(menu.selected_index, 5);
    EXPECT_EQ(menu.get_selected(), "exit");
    menu.navigate(1);
    EXPECT_EQ(menu.selected_index, 0);
}

// The pointer is on "settings" while the selection stays at index 0, "start", so each button must
// show exactly one of the two states.
TEST(MenuUI, DrawShowsHoverAndKeyboardFrameSeparately) {
    MenuUI menu(900, 700);
    SurfacePtr screen = window(900, 700, Colors::BLACK);
    const Rect settings_rect = menu.buttons.at("settings").rect;
    ScopedFakePointer pointer(Point{settings_rect.x + 5, settings_rect.y + 10});
    menu.draw(screen.get(), table_fonts());

    EXPECT_EQ(rgb_at(screen, 5, 5), Colors::SKY_BLUE);
    EXPECT_TRUE(menu.buttons.at("settings").is_hovered);
    EXPECT_FALSE(menu.buttons.at("settings").is_focused);
    EXPECT_TRUE(menu.buttons.at("start").is_focused);
    EXPECT_FALSE(menu.buttons.at("start").is_hovered);
    // Hover fill inside "设置"; the blue frame on "开始游戏" (its third pixel row).
    EXPECT_EQ(rgb_at(screen, settings_rect.x + 10, settings_rect.y + 8), Colors::HOVER);
    EXPECT_EQ(rgb_at(screen, 290 + 10, 190 + 2), Colors::BLUE);
    // Row 8 lies inside the frame and is still white: being selected does not bring the hover fill
    // with it.
    EXPECT_EQ(rgb_at(screen, 290 + 10, 190 + 8), Colors::WHITE);
    EXPECT_EQ(rgb_at(screen, 290 + 10, 270 + 1), Colors::BLACK);  // the plain border
    EXPECT_EQ(rgb_at(screen, 290 + 10, 270 + 2), Colors::WHITE);  // no frame on the others

    // Hovered and selected together show both.
    menu.selected_index = 3;
    menu.draw(screen.get(), table_fonts());
    EXPECT_EQ(rgb_at(screen, settings_rect.x + 10, settings_rect.y + 2), Colors::BLUE);
    EXPECT_EQ(rgb_at(screen, settings_rect.x + 10, settings_rect.y + 8), Colors::HOVER);
}

TEST(MenuUI, TitleAndAuthorLineAtTheirPlaces) {
    MenuUI menu(900, 700);
    SurfacePtr screen = window(900, 700);
    ScopedFakePointer pointer(Point{0, 0});
    menu.draw(screen.get(), table_fonts());
    const FontTable& fonts = table_fonts();
    const Font& title = *find_font(fonts, "title");
    const TextSize ts = text_size(title, "Quillbrook", Colors::BLACK);
    SurfacePtr sky = window(900, 700);
    // The compared area ends at y 185, just above the first button at 190, so only sky and title
    // may appear in it.
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), title, "Quillbrook", Colors::BLACK,
                           Point{450 - ts.w / 2, 80}, Rect{0, 0, 900, 185}));
    const Font& small = *find_font(fonts, "small");
    // The area stops at x 280, left of the button column at 290, because the last button reaches
    // down to y 654 and would otherwise overlap it.
    EXPECT_TRUE(shows_text(screen.get(), sky.get(), small, "作者: Tamsel", Colors::BLACK,
                           Point{20, 664}, Rect{0, 640, 280, 60}));
}

TEST(MenuUI, BigWindowKeepsTheTableFontSize) {
    MenuUI menu(1920, 1080);
    SurfacePtr screen = window(1920, 1080);
    ScopedFakePointer pointer(Point{0, 0});
    menu.draw(screen.get(), table_fonts());
    const Button& b = menu.buttons.at("start");
    EXPECT_EQ(b.rect.w, 682);
    // The caption is the 36-point text centred on the button, not a scaled one.
    SurfacePtr plain = window(1920, 1080);
    // Copied after the menu's draw, so the copy carries the same focus state and paints the same
    // frame.
    Button copy = b;
    copy.draw(plain.get(), *find_font(table_fonts(), "button"));
    EXPECT_TRUE(same_pixels(screen.get(), plain.get(), b.rect));
    const Font scaled = test_font(menu.layout.get_font_size(36));
    copy.draw(plain.get(), scaled);
    EXPECT_FALSE(same_pixels(screen.get(), plain.get(), b.rect));
}

}  // namespace
}  // namespace quillbrook
