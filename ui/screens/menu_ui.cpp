/*
 * Lays out a centred column of buttons and draws it with the keyboard selection marked. The list
 * of keys in order drives everything: it gives the position of a button, its caption, its place in
 * the map and the meaning of selected_index. Hover follows the pointer and focus follows the
 * index, so two different entries can be marked at once.
 */
#include "ui/screens/menu_ui.h"

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {
// An unlisted key falls through to the exit caption, so a new menu key needs its own line here.
const char* caption_of(const std::string& key) {
    if (key == "start") return "开始游戏";
    if (key == "endless") return "无尽模式";
    if (key == "achievements") return "成就";
    if (key == "settings") return "设置";
    if (key == "about") return "关于";
    return "退出";
}
}  // namespace

MenuUI::MenuUI(int screen_width, int screen_height)
    : screen_width(screen_width),
      screen_height(screen_height),
      layout(screen_width, screen_height) {
    _create_buttons();
}

void MenuUI::_create_buttons() {
    const int bw = layout.scale_value(320, "x");
    const int bh = layout.scale_value(64, "y");
    const int x = screen_width / 2 - bw / 2;
    // Before scaling, the column starts 160 above the middle with a pitch of 80, which puts the
    // top of the third entry at mid-height.
    const int y0 = screen_height / 2 - layout.scale_value(160, "y");
    const int pitch = layout.scale_value(80, "y");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Rect r{x, y0 + static_cast<int>(i) * pitch, bw, bh};
        // insert_or_assign replaces an existing entry, and unlike operator[] it needs no
        // default-constructed Button.
        buttons.insert_or_assign(order[i], Button(r, caption_of(order[i])));
    }
}

void MenuUI::draw(SDL_Surface* screen, const FontTable& fonts) {
    fill(screen, Colors::SKY_BLUE);

    const Font& title_font =
        default_fonts_.role_or_default(fonts, "title", layout.get_font_size(96));
    const TextSize title = text_size(title_font, "Quillbrook", Colors::BLACK);
    draw_text(screen, title_font, "Quillbrook", Colors::BLACK,
              Point{screen_width / 2 - title.w / 2, layout.scale_value(80, "y")});

    const Font& small_font =
        default_fonts_.role_or_default(fonts, "small", layout.get_font_size(20));
    // The 20-pixel margin is deliberately not scaled.
    draw_text(screen, small_font, "作者: Tamsel", Colors::BLACK,
              Point{20, screen_height - layout.scale_value(36, "y")});

    const Point mouse = pointer_position();
    const Font& button_font =
        default_fonts_.role_or_default(fonts, "button", layout.get_font_size(36));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // at() throws if order holds a key for which no button was built.
        Button& b = buttons.at(order[i]);
        b.check_hover(mouse);
        b.is_focused = static_cast<int>(i) == selected_index;
        b.draw(screen, button_font);
    }
}

void MenuUI::navigate(int direction) {
    const int n = static_cast<int>(order.size());
    // The second remainder handles negative steps: with six entries, -1 from 0 gives -1, then 5.
    selected_index = ((selected_index + direction) % n + n) % n;
}

const std::string& MenuUI::get_selected() const {
    return order.at(static_cast<std::size_t>(selected_index));
}

}  // namespace quillbrook
