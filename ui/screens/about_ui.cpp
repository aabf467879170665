/*
 * Paints one tutorial page at a time and moves between pages by index. The texts come from one
 * shared static list that the constructor copies into the object. navigate_step changes only the
 * index, and draw turns that index into the heading, the body lines and the highlighted dot.
 * Previous and Next are rebuilt while drawing and stored at the end of the frame, so code that
 * tests presses against them must first check that they exist.
 */
#include "ui/screens/about_ui.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<TutorialStep>& tutorial_pages() {
    static const std::vector<TutorialStep> pages{
        {"游戏目标",
         "普通模式：打光桌面、手牌、牌堆里的牌。\n"
         "三处都空了才算胜利，只清桌面不算。\n"
         "无尽模式：牌堆会自动补牌，比谁撑的回合多。\n"
         "桌面占满又无牌可配时，这局结束。"},
        {"怎么出牌",
         "开局：桌面 2 张，手牌 3 张。\n"
         "点两张牌：数字相同、或相加等于 10，就能消除。\n"
         "手牌：拖到桌面空位放下。\n"
         "点牌堆：弃掉现有手牌，重抽 3 张。\n"
         "放置、消除、抽牌，各算 1 回合。"},
        {"KEY 能力",
         "每消除一次，灵感加 1 点。\n"
         "灵感满 8 点，得到 KEY 能力。\n"
         "按 K 键或点鼠标右键，进入 KEY 模式。\n"
         "进入后点任意一张牌，就能单独消除它。\n"
         "KEY 用掉后，灵感清零。"},
        {"键盘操作",
         "Tab 换区域：桌面、手牌、牌堆、状态。\n"
         "方向键移动，回车确认。\n"
         "数字 1-9 直接选桌面格；D 抽牌。\n"
         "J 听手牌，I 读整盘，P 状态，H 当前格。\n"
         "K 切 KEY 模式；F1 听全部键位。"},
        {"其它按键",
         "鼠标：点击、拖拽卡片。\n"
         "ESC 返回，F11 全屏，M 音乐开关。\n"
         "F2 状态，F3 语音开关，F4 换语音后端，F5 语音诊断。\n"
         "\n"
         "不要忘记作者是Tamsel"},
    };
    return pages;
}

AboutUI::AboutUI(int screen_width, int screen_height)
    : screen_width(screen_width),
      screen_height(screen_height),
      layout(screen_width, screen_height),
      // The corner (20, 20) is a fixed margin, not scaled.
      back_btn(Rect{20, 20, layout.scale_value(120, "x"), layout.scale_value(48, "y")}, "返回"),
      tutorial_steps(tutorial_pages()) {}

void AboutUI::navigate_step(int direction) {
    // n is signed on purpose: with the unsigned size in the remainder below, a negative sum would
    // turn into a huge positive number.
    const int n = static_cast<int>(tutorial_steps.size());
    // A remainder by zero is undefined, so an empty list leaves the index alone.
    if (n == 0) return;
    // Floor modulo in 64 bits, so that any int direction lands on a page.
    const long long next = (static_cast<long long>(current_step) + direction) % n;
    // The remainder keeps the sign of the sum. With 5 pages, -1 from page 0 gives -1, which
    // becomes 4, and +1 from page 4 gives 0.
    current_step = static_cast<int>(next < 0 ? next + n : next);
}

void AboutUI::draw(SDL_Surface* screen, const FontTable& fonts) {
    auto X = [&](int v) { return layout.scale_value(v, "x"); };
    auto Y = [&](int v) { return layout.scale_value(v, "y"); };
    auto F = [&](int n) { return layout.get_font_size(n); };

    fill(screen, Colors::SKY_BLUE);

    const Font& title_font = default_fonts_.role_or_default(fonts, "title_small", F(64));
    constexpr std::string_view title = "关于 / 新手教程";
    const TextSize ts = text_size(title_font, title, Colors::BLACK);
    draw_text(screen, title_font, title, Colors::BLACK, Point{screen_width / 2 - ts.w / 2, Y(40)});

    // at() throws on an index outside the list; a negative one turns into a huge unsigned value
    // and throws too.
    const TutorialStep& step = tutorial_steps.at(static_cast<std::size_t>(current_step));
    const Font& heading_font = default_fonts_.role_or_default(fonts, "step_title", F(32));
    const Font& content_font = default_fonts_.role_or_default(fonts, "content", F(24));

    // Heading "第N步：title", formatted on the stack so that an idle frame allocates nothing.
    char heading[256];
    // snprintf returns the length the whole text needs, which can exceed the buffer, or a negative
    // number on failure. Hence the limit of 255 bytes and the fallback to an empty view below.
    const int hn =
        std::snprintf(heading, sizeof heading, "第%d步：%s", current_step + 1, step.title.c_str());
    draw_text(screen, heading_font,
              std::string_view(heading, hn > 0 ? std::min<std::size_t>(hn, sizeof heading - 1) : 0),
              Colors::BLUE, Point{X(60), Y(120)});

    // Content, one piece per line break; an empty piece still takes its line.
    int y = Y(170);
    std::string_view rest = step.content;
    while (true) {
        const std::size_t nl = rest.find('\n');
        // Without a further break nl is npos, and substr then yields the whole remainder. "a\n\nb"
        // gives "a", "" and "b", so "b" lands two line heights below "a".
        const std::string_view line = rest.substr(0, nl);
        if (!line.empty()) draw_text(screen, content_font, line, Colors::BLACK, Point{X(80), y});
        y += Y(35);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }

    // Page dots: the row is offset to the left of the centre on purpose; the
    // first dot lies under the Previous button, which is drawn after it.
    const int indicator_y = screen_height - Y(100);
    const int center_x = screen_width / 2;
    const int radius = layout.scale_value(8, "both");
    for (std::size_t i = 0; i < tutorial_steps.size(); ++i) {
        // Before scaling, five dots sit at -100, -60, -20, 20 and 60 from the centre. A sixth
        // would sit at 100, inside the Next button, which starts at 80.
        const int indicator_x = center_x - X(100) + static_cast<int>(i) * X(40);
        const Point c{indicator_x, indicator_y};
        fill_circle(screen, c, radius,
                    static_cast<int>(i) == current_step ? Colors::BLUE : Colors::GRAY);
        char digits[16];
        const int dn = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(i) + 1);
        const std::string_view label(digits, dn > 0 ? std::size_t(dn) : 0);
        const TextSize ds = text_size(content_font, label, Colors::WHITE);
        draw_text(screen, content_font, label, Colors::WHITE,
                  Point{indicator_x - ds.w / 2, indicator_y - ds.h / 2});
    }

    const int nav_w = X(100), nav_h = Y(40);
    // Half the button height above the dots' line, so buttons and dots share a centre line.
    const int nav_btn_y = indicator_y - Y(20);
    Button prev(Rect{center_x - X(180), nav_btn_y, nav_w, nav_h}, "上一步");
    Button next(Rect{center_x + X(80), nav_btn_y, nav_w, nav_h}, "下一步");

    const Point mouse = pointer_position();
    prev.check_hover(mouse);
    next.check_hover(mouse);
    const Font& button_font = default_fonts_.role_or_default(fonts, "button_small", F(24));
    prev.draw(screen, button_font);
    next.draw(screen, button_font);
    back_btn.check_hover(mouse);
    back_btn.draw(screen, button_font);

    // The locals are moved from only after their last use in this frame.
    prev_btn = std::move(prev);
    next_btn = std::move(next);
}

}  // namespace quillbrook
