/*
 * Draws the achievement list with its lock states, then the lifetime figures, reading both from
 * the manager on each call. A single running y goes down the screen, so the statistics start
 * wherever the list ended and a longer list pushes them down.
 */
#include "ui/screens/achievements_ui.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/stack_text.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
// Labels are formatted on the stack so that an idle frame allocates nothing.
using Line = StackText<512>;
// The capacity here must match the one in Line, since the results are stored as Line.
constexpr auto format = [](const char* tmpl, auto... args) { return stack_format<512>(tmpl, args...); };
}  // namespace

// Only a reference to the manager is kept, so the manager must outlive this screen.
AchievementsUI::AchievementsUI(int screen_width, int screen_height,
                               AchievementManager& achievement_manager)
    : screen_width(screen_width),
      screen_height(screen_height),
      manager(achievement_manager),
      layout(screen_width, screen_height),
      // The corner (20, 20) is a fixed margin, not scaled.
      back_btn(Rect{20, 20, layout.scale_value(120, "x"), layout.scale_value(48, "y")}, "返回") {}

void AchievementsUI::draw(SDL_Surface* screen, const FontTable& fonts) {
    auto X = [&](int v) { return layout.scale_value(v, "x"); };
    auto Y = [&](int v) { return layout.scale_value(v, "y"); };
    auto F = [&](int n) { return layout.get_font_size(n); };

    fill(screen, Colors::SKY_BLUE);

    const Font& title_font = default_fonts_.role_or_default(fonts, "title_small", F(72));
    const TextSize ts = text_size(title_font, "成就", Colors::BLACK);
    const int title_y = Y(40);
    draw_text(screen, title_font, "成就", Colors::BLACK,
              Point{screen_width / 2 - ts.w / 2, title_y});

    const Font& small_font = default_fonts_.role_or_default(fonts, "small", F(24));
    const Line counter =
        format("已解锁: %d/%d", manager.get_unlocked_count(), manager.get_total_count());
    draw_text(screen, small_font, counter.view(), Colors::BLUE,
              Point{screen_width - X(200), title_y});

    const Font& body_font = default_fonts_.role_or_default(fonts, "body", F(28));
    int y = Y(130);
    const int pitch = Y(36);
    for (const Achievement& a : manager.achievements) {
        // An achievement without a name is shown by its id. Both choices are existing strings, so
        // the reference copies nothing.
        const std::string& name = a.name.empty() ? a.id : a.name;
        const Rgb color = a.unlocked ? Colors::BLUE : Colors::GRAY;
        const std::string_view status = a.unlocked ? "√ 已解锁" : "X 未解锁";
        // The returned width places the description directly after the name, whatever the name's
        // length; the two spaces in its format make the gap.
        const TextSize ns = draw_text(screen, body_font, name, color, Point{X(60), y});
        const Line desc = format("  %s", a.desc.c_str());
        draw_text(screen, body_font, desc.view(), Colors::BLACK, Point{X(60) + ns.w, y});
        draw_text(screen, body_font, status, color, Point{screen_width - X(180), y});
        y += pitch;
    }

    const Font& info_font = default_fonts_.role_or_default(fonts, "info", F(24));
    // y already stands one row below the last achievement; this widens the gap before the
    // statistics.
    y += Y(12);
    const LifetimeStats& s = manager.stats;
    const Line lines[3] = {
        format("累计消除: %" PRId64, s.get("total_eliminate")),
        format("使用 KEY 次数: %" PRId64, s.get("key_used")),
        format("无尽模式最高回合: %" PRId64, s.get("endless_turns")),
    };
    // The array order is the order on screen. After the loop y is at the fourth line, which is
    // kept apart because it may show a dash instead of a number.
    for (const Line& line : lines) {
        draw_text(screen, info_font, line.view(), Colors::BLACK, Point{X(60), y});
        y += Y(28);
    }
    // 999 stands for "no normal game won yet".
    const std::int64_t fastest = s.get("fastest_clear");
    // A value of 42 prints as a number of turns, as does 998; from 999 upwards the dash appears.
    // The dash text goes through format as well so that both branches have the type Line.
    const Line fastest_line =
        fastest >= 999 ? format("%s", "最快通关: —") : format("最快通关: %" PRId64 "回合", fastest);
    draw_text(screen, info_font, fastest_line.view(), Colors::BLACK, Point{X(60), y});

    const Font& button_font = default_fonts_.role_or_default(fonts, "button_small", F(28));
    back_btn.check_hover(pointer_position());
    back_btn.draw(screen, button_font);
}

}  // namespace quillbrook
