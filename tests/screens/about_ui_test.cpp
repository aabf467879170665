/*
 * Checks the tutorial screen from its stored text to its drawn pixels. The text and paging tests
 * work on the AboutUI object alone, while the others set current_step directly, draw into an
 * off-screen surface and read colors or compare text pictures. The Previous and Next buttons don't
 * exist until the first draw, so their rectangles and hover state can be read only after it. The
 * pointer is faked before drawing because that is when hover is decided. Expected positions are
 * written out for two window sizes to pin the scaling.
 */
#include "ui/screens/about_ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/screens/screens_test_support.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
using namespace testing;

// Blank lines inside the content are kept as empty strings, which the last page relies on: its
// fourth line is empty and has to match. A line break at the very end adds no element, and empty
// content gives an empty list.
std::vector<std::string> lines_of(const std::string& content) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(content);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(AboutUI, FivePagesWordForWord) {
    AboutUI about(900, 700);
    // The loop below indexes tutorial_steps with the expected table's positions, so a wrong page
    // count has to stop the test here.
    ASSERT_EQ(about.tutorial_steps.size(), 5u);
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"游戏目标",
         {"普通模式：打光桌面、手牌、牌堆里的牌。", "三处都空了才算胜利，只清桌面不算。",
          "无尽模式：牌堆会自动补牌，比谁撑的回合多。", "桌面占满又无牌可配时，这局结束。"}},
        {"怎么出牌",
         {"开局：桌面 2 张，手牌 3 张。", "点两张牌：数字相同、或相加等于 10，就能消除。",
          "手牌：拖到桌面空位放下。", "点牌堆：弃掉现有手牌，重抽 3 张。",
          "放置、消除、抽牌，各算 1 回合。"}},
        {"KEY 能力",
         {"每消除一次，灵感加 1 点。", "灵感满 8 点，得到 KEY 能力。",
          "按 K 键或点鼠标右键，进入 KEY 模式。", "进入后点任意一张牌，就能单独消除它。",
          "KEY 用掉后，灵感清零。"}},
        {"键盘操作",
         {"Tab 换区域：桌面、手牌、牌堆、状态。", "方向键移动，回车确认。",
          "数字 1-9 直接选桌面格；D 抽牌。", "J 听手牌，I 读整盘，P 状态，H 当前格。",
          "K 切 KEY 模式；F1 听全部键位。"}},
        {"其它按键",
         {"鼠标：点击、拖拽卡片。", "ESC 返回，F11 全屏，M 音乐开关。",
          "F2 状态，F3 语音开关，F4 换语音后端，F5 语音诊断。", "", "不要忘记作者是Tamsel"}},
    };
    // Order matters as well as wording: page i is compared with entry i, and the failure message
    // counts pages from 1.
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(about.tutorial_steps[i].title, want[i].first);
        EXPECT_EQ(lines_of(about.tutorial_steps[i].content), want[i].second) << "page " << i + 1;
    }
}

TEST(AboutUI, PagingWrapsBothWays) {
    struct Case {
        int from, direction, to;
    };
    // The step is taken modulo the 5 pages and has to land in 0 to 4 for negative sums too,
    // although the C++ remainder keeps the sign. For 3 + 3 = 6 the page is 1, and for 2 - 7 = -5
    // it is 0. The smallest int leaves remainder -3, which becomes 2; it is written as a
    // subtraction because 2147483648 does not fit an int.
    for (const Case c : {Case{0, -1, 4}, Case{4, 1, 0}, Case{3, 3, 1}, Case{2, -7, 0},
                         Case{1, 10, 1}, Case{0, -2147483647 - 1, 2}}) {
        AboutUI about(900, 700);
        about.current_step = c.from;
        about.navigate_step(c.direction);
        EXPECT_EQ(about.current_step, c.to) << c.from << " + " << c.direction;
    }
}

// Expected layout for one window size: dot_y and dots_x are the centers of the page dots, not
// their corners.
struct AboutGeometry {
    int w, h;
    Rect prev, next, back;
    int dot_y, dots_x[5];
};

class AboutGeometryTest : public ::testing::TestWithParam<AboutGeometry> {};

TEST_P(AboutGeometryTest, ButtonsAndDots) {
    const AboutGeometry& g = GetParam();
    AboutUI about(g.w, g.h);
    // Both optionals are empty until draw() fills them, whereas the back button is laid out by the
    // constructor.
    EXPECT_FALSE(about.prev_btn.has_value());
    EXPECT_FALSE(about.next_btn.has_value());
    EXPECT_EQ(about.back_btn.rect, g.back);
    EXPECT_EQ(about.back_btn.text, "返回");

    // The surface starts black, so the sky-blue pixels checked further down prove that draw()
    // paints the background itself.
    SurfacePtr screen = window(g.w, g.h, Colors::BLACK);
    // Three pixels inside Next, and therefore outside Previous, so exactly one of the two should
    // report hover.
    ScopedFakePointer pointer(Point{g.next.x + 3, g.next.y + 3});
    about.current_step = 2;
    about.draw(screen.get(), table_fonts());
    ASSERT_TRUE(about.prev_btn && about.next_btn);
    EXPECT_EQ(about.prev_btn->rect, g.prev);
    EXPECT_EQ(about.next_btn->rect, g.next);
    EXPECT_EQ(about.prev_btn->text, "上一步");
    EXPECT_EQ(about.next_btn->text, "下一步");
    EXPECT_TRUE(about.next_btn->is_hovered);
    EXPECT_FALSE(about.prev_btn->is_hovered);

    // The shown page's dot is blue, the others gray; the first dot is hidden
    // under Previous, which is drawn after it.
    for (int i = 1; i < 5; ++i) {
        // A square of 17 pixels centered on the dot: 8 to either side plus the middle. The color
        // counts ask for more than 20 of its 289 pixels, which leaves room for how the circle's
        // edge is drawn.
        const Rect box{g.dots_x[i] - 8, g.dot_y - 8, 17, 17};
        if (i == 2) {
            EXPECT_GT(count_color(screen.get(), box, Colors::BLUE), 20) << i;
            EXPECT_EQ(count_color(screen.get(), box, Colors::GRAY), 0) << i;
        } else {
            EXPECT_GT(count_color(screen.get(), box, Colors::GRAY), 20) << i;
            EXPECT_EQ(count_color(screen.get(), box, Colors::BLUE), 0) << i;
        }
        // Just outside the radius lies the window's fill.
        EXPECT_EQ(rgb_at(screen, g.dots_x[i], g.dot_y - 10), Colors::SKY_BLUE) << i;
    }
    // On the first page the blue first dot stays hidden under Previous.
    about.current_step = 0;
    about.draw(screen.get(), table_fonts());
    // At 900 wide this box spans x 342 to 358 and y 592 to 608, wholly inside Previous, which
    // covers 270 to 369 and 580 to 619. A single blue pixel would mean that the dots were drawn
    // after the button.
    EXPECT_EQ(count_color(screen.get(), Rect{g.dots_x[0] - 8, g.dot_y - 8, 17, 17}, Colors::BLUE),
              0);
    EXPECT_GT(count_color(screen.get(), Rect{g.dots_x[1] - 8, g.dot_y - 8, 17, 17}, Colors::GRAY),
              20);
}

// Widths scale by 1280/900 and heights by 720/700, rounded down: a button of 100 x 40 becomes 142
// x 41, and the dots' pitch goes from 40 to 56. The back button keeps its corner at 20, 20 and
// only its size scales.
INSTANTIATE_TEST_SUITE_P(Sizes, AboutGeometryTest,
                         ::testing::Values(AboutGeometry{900,
                                                         700,
                                                         Rect{270, 580, 100, 40},
                                                         Rect{530, 580, 100, 40},
                                                         Rect{20, 20, 120, 48},
                                                         600,
                                                         {350, 390, 430, 470, 510}},
                                           AboutGeometry{1280,
                                                         720,
                                                         Rect{384, 598, 142, 41},
                                                         Rect{753, 598, 142, 41},
                                                         Rect{20, 20, 170, 49},
                                                         618,
                                                         {498, 554, 610, 666, 722}}));

TEST(AboutUI, HeadingAndContentLines) {
    struct Case {
        int w, h;
        Point heading;
        int content_x, first_y, pitch;
    };
    for (const Case c :
         {Case{900, 700, {60, 120}, 80, 170, 35}, Case{1280, 720, {85, 123}, 113, 174, 36}}) {
        AboutUI about(c.w, c.h);
        about.current_step = 4;
        SurfacePtr screen = window(c.w, c.h);
        // The corner lies outside the back button, so nothing is drawn hovered.
        ScopedFakePointer pointer(Point{0, 0});
        about.draw(screen.get(), table_fonts());
        SurfacePtr sky = window(c.w, c.h);
        const Font& heading = *find_font(table_fonts(), "step_title");
        const Font& content = *find_font(table_fonts(), "content");
        // The lower half of the heading: the title's glyphs end above it.
        EXPECT_TRUE(shows_text(screen.get(), sky.get(), heading, "第5步：其它按键", Colors::BLUE,
                               c.heading, Rect{0, c.heading.y + 18, c.w, 26}));
        // The comparison above would also hold if neither picture showed any text, so blue pixels
        // are counted as well.
        EXPECT_GT(
            count_color(screen.get(), Rect{c.heading.x, c.heading.y + 18, 300, 26}, Colors::BLUE),
            10);
        // The author line sits on the fifth line position, one blank line lower.
        const int fifth = c.first_y + 4 * c.pitch;
        EXPECT_TRUE(shows_text(screen.get(), sky.get(), content, "不要忘记作者是Tamsel",
                               Colors::BLACK, Point{c.content_x, fifth},
                               Rect{0, fifth - 2, c.w, c.pitch}));
        // The fourth line of this page is empty. At 900 x 700 it starts at 170 + 3 * 35 = 275, and
        // rows 277 to 307 must be pure background; the 2 pixels left out at either end allow for
        // the neighboring lines.
        const int fourth = c.first_y + 3 * c.pitch;
        EXPECT_EQ(count_not(screen.get(), Rect{0, fourth + 2, c.w, c.pitch - 4}, Colors::SKY_BLUE),
                  0);
        const int first = c.first_y;
        EXPECT_TRUE(shows_text(screen.get(), sky.get(), content, "鼠标：点击、拖拽卡片。",
                               Colors::BLACK, Point{c.content_x, first},
                               Rect{0, first - 2, c.w, c.pitch}));
    }
}

}  // namespace
}  // namespace quillbrook
