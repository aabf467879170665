#include "ui/screens/game_ui.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/stack_text.h"
#include "ui/render/text_cache.h"

namespace quillbrook {
namespace {
// Labels are formatted on the stack so that an idle frame allocates nothing.
using Line = StackText<64>;
constexpr auto format = [](const char* tmpl, auto... args) { return stack_format<64>(tmpl, args...); };

// The meter's maximum; the screen tests against the same fixed number.
constexpr int kFullInspiration = 8;

// The selection frame reaches this far outside a hand slot.
constexpr int kHandFrame = 4;

// The rows share the columns' pitch, an x-scaled length, so on a wide window the
// bottom row would reach under the hand; there the pitch shrinks just enough.
int row_pitch(int table_y, int cell_spacing, int cell_h, int card_height, int hand_y) {
    const int row_height = std::max(cell_h, 2 + card_height);  // a card sits 2 pixels down
    const int limit = hand_y - kHandFrame;
    if (table_y + 2 * cell_spacing + row_height <= limit) return cell_spacing;
    // Where the room left is negative (a window a few pixels high) the rows
    // still do not overlap; truncation equals flooring wherever it counts.
    return std::max(row_height, (limit - table_y - row_height) / 2);
}
}  // namespace

GameUI::GameUI(int screen_width, int screen_height, GameSettings& settings)
    : screen_width(screen_width),
      screen_height(screen_height),
      settings(settings),
      layout(screen_width, screen_height),
      card_width(layout.get_card_size().first),
      card_height(layout.get_card_size().second),
      table_x_offset((screen_width - 3 * layout.scale_value(120, "x")) / 2),
      table_y_offset(layout.scale_value(80, "y")),
      cell_w(layout.scale_value(100, "x")),
      cell_h(layout.scale_value(90, "y")),
      cell_spacing(layout.scale_value(120, "x")),
      row_spacing(row_pitch(table_y_offset, cell_spacing, cell_h, card_height,
                            screen_height - layout.scale_value(140, "y"))),
      hand_y(screen_height - layout.scale_value(140, "y")),
      hand_spacing(layout.scale_value(110, "x")),
      deck_pos{layout.scale_value(40, "x"), layout.scale_value(40, "y")},
      key_effect(screen_width, screen_height),
      // The 20-pixel gap to the centre line and the 40-pixel drop are fixed.
      restart_btn(Rect{screen_width / 2 - layout.scale_value(120, "x") - 20, screen_height / 2 + 40,
                       layout.scale_value(120, "x"), layout.scale_value(64, "y")},
                  "重新开始"),
      exit_btn(Rect{screen_width / 2 + 20, screen_height / 2 + 40, layout.scale_value(120, "x"),
                    layout.scale_value(64, "y")},
               "退出") {}

void GameUI::draw_grid(SDL_Surface* screen, const TableRows& rows_list, const Font* card_font) {
    for (int r = 0; r < static_cast<int>(rows_list.size()); ++r) {
        for (int c = 0; c < static_cast<int>(rows_list[r].size()); ++c) {
            const Rect cell = cell_rect(r, c);
            fill_rect(screen, cell, Colors::WHITE);
            draw_rect(screen, cell, Colors::BLACK, 2);
            if (const CardPtr& card = rows_list[r][c])
                card->draw(screen, cell.x + 2, cell.y + 2, card_font, card_width, card_height);
        }
    }
}

void GameUI::draw_hand(SDL_Surface* screen, const std::vector<CardPtr>& hand_cards,
                       const Font* card_font) {
    for (int i = 0; i < static_cast<int>(hand_cards.size()); ++i) {
        const CardPtr& card = hand_cards[i];
        if (!card || card == dragging_card) continue;  // the dragged card's slot stays empty
        const Rect slot = hand_slot_rect(i);
        if (i == selected_hand_index)
            draw_rect(screen,
                      Rect{slot.x - kHandFrame, slot.y - kHandFrame, card_width + 2 * kHandFrame,
                           card_height + 2 * kHandFrame},
                      Colors::YELLOW, 3);
        card->draw(screen, slot.x, slot.y, card_font, card_width, card_height);
    }
    if (dragging_card)
        dragging_card->draw(screen, dragging_card->rect.x, dragging_card->rect.y, card_font,
                            card_width, card_height);
}

void GameUI::draw_deck(SDL_Surface* screen, int deck_count, const FontTable& fonts) {
    const Rect pile = deck_rect();
    fill_rect(screen, pile, Colors::GRAY);
    draw_rect(screen, pile, Colors::BLACK, 2);
    const Font& font = default_fonts_.role_or_default(fonts, "small", layout.get_font_size(22));
    draw_text_centered(screen, font, format("%d", deck_count).view(), Colors::WHITE, pile.center());
}

void GameUI::draw_info(SDL_Surface* screen, int turn, int inspiration, GameMode mode,
                       const FontTable& fonts) {
    const int info_x = screen_width - layout.scale_value(200, "x");
    const int info_y = layout.scale_value(80, "y");
    const int spacing = layout.scale_value(30, "y");
    const Font& font = default_fonts_.role_or_default(fonts, "info", layout.get_font_size(28));
    draw_text(screen, font, format("回合: %d", turn).view(), Colors::BLACK, Point{info_x, info_y});
    draw_text(screen, font, mode == GameMode::ENDLESS ? "模式: 无尽" : "模式: 普通", Colors::BLACK,
              Point{info_x, info_y + spacing});
    const Point line3{info_x, info_y + 2 * spacing};
    if (inspiration == kFullInspiration) {
        const Font& key_font =
            default_fonts_.role_or_default(fonts, "key_ready", layout.get_font_size(32));
        draw_text(screen, key_font, "KEY 就绪!", Colors::ORANGE, line3);
    } else {
        draw_text(screen, font, format("灵感: %d/8", inspiration).view(), Colors::BLACK, line3);
    }
}

void GameUI::draw_explosions(SDL_Surface* screen) {
    if (!settings.effects_enabled) return;
    for (const Explosion& e : explosions) e.draw(screen);
}

void GameUI::draw_key_effect(SDL_Surface* screen, bool is_key_active) {
    if (!settings.effects_enabled) return;
    if (is_key_active) {
        step_key_effect();
        key_effect.draw(screen);
    } else if (key_effect.active) {
        key_effect.deactivate();
    }
}

void GameUI::step_key_effect() {
    if (!key_effect.active) key_effect.activate();
    key_effect.update();
}

void GameUI::update_animations() {
    // In place, keeping the survivors' order: no allocation per frame.
    std::erase_if(explosions, [](Explosion& e) { return e.update(); });
}

}  // namespace quillbrook
