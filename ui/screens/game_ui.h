#pragma once
// The play screen renderer: the 3 by 3 table, the hand row, the draw pile, the
// information column, the screen's own pair-removal bursts and the KEY-ready
// overlay, plus the two buttons of the end-of-game screen. It holds the play
// geometry and the visual state of play, never the rules: table, hand, pile
// count, turn, meter and mode are passed in on every frame.
#include <SDL.h>

#include <array>
#include <memory>
#include <vector>

#include "ui/style/fonts.h"
#include "core/game_enums.h"
#include "core/game_settings.h"
#include "ui/render/rect.h"
#include "ui/widgets/button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/explosion.h"
#include "ui/widgets/key_effect.h"
#include "ui/widgets/layout.h"

namespace quillbrook {

using CardPtr = std::shared_ptr<Card>;
// The rules engine's table: [row][column], an empty cell is null.
using TableRows = std::array<std::array<CardPtr, 3>, 3>;

class GameUI {
  public:
    GameUI(int screen_width, int screen_height, GameSettings& settings);

    // Every cell (white, 2-pixel black outline) and the card it holds, laid out
    // at the cell's top-left corner plus (2, 2).
    void draw_grid(SDL_Surface* screen, const TableRows& rows_list, const Font* card_font);
    void draw_grid(SDL_Surface* screen, const TableRows& rows_list, const Font& card_font) {
        draw_grid(screen, rows_list, &card_font);
    }
    // The hand row with the yellow frame on selected_hand_index; the dragged
    // card is skipped in the row and drawn last at its own rect.
    void draw_hand(SDL_Surface* screen, const std::vector<CardPtr>& hand_cards,
                   const Font* card_font);
    void draw_hand(SDL_Surface* screen, const std::vector<CardPtr>& hand_cards,
                   const Font& card_font) {
        draw_hand(screen, hand_cards, &card_font);
    }
    // The gray pile box with the count centred in it.
    void draw_deck(SDL_Surface* screen, int deck_count, const FontTable& fonts);
    // Turn, mode and the meter (or "KEY 就绪!" when it is full).
    void draw_info(SDL_Surface* screen, int turn, int inspiration, GameMode mode,
                   const FontTable& fonts);
    // The screen's bursts, while effects are on.
    void draw_explosions(SDL_Surface* screen);
    // Starts, steps and draws the KEY overlay while is_key_active, stops it
    // otherwise; untouched while effects are off.
    void draw_key_effect(SDL_Surface* screen, bool is_key_active);
    // Whether draw_key_effect would draw the overlay now.
    bool key_effect_shown(bool is_key_active) const { return is_key_active && settings.effects_enabled; }
    // The step of draw_key_effect (activation and update), for a screen that
    // lays the overlay with its background and draws it itself (see
    // KeyEffect::begin_frame).
    void step_key_effect();
    // Ages the bursts and drops the finished ones, whether or not effects are on.
    void update_animations();

    // Derived rectangles, the same for every user (controller, keyboard layer).
    Rect cell_rect(int row, int col) const {
        return {table_x_offset + col * cell_spacing, table_y_offset + row * row_spacing, cell_w,
                cell_h};
    }
    Rect hand_slot_rect(int i) const {
        return {table_x_offset + i * hand_spacing, hand_y, card_width, card_height};
    }
    Rect deck_rect() const { return {deck_pos.x, deck_pos.y, card_width, card_height}; }

    int screen_width;
    int screen_height;
    GameSettings& settings;
    LayoutManager layout;
    int card_width;
    int card_height;
    int table_x_offset;
    int table_y_offset;
    int cell_w;
    int cell_h;
    // Pitch of the columns, and of the rows too (an x-scaled length on both
    // axes) wherever the table then still ends above the hand's frame.
    int cell_spacing;
    // Pitch of the rows: cell_spacing, or on wide windows, where that would lay
    // the bottom row under the hand, the largest pitch that ends above it.
    int row_spacing;
    int hand_y;
    int hand_spacing;
    Point deck_pos;
    int selected_hand_index = 0;
    std::vector<Explosion> explosions;
    CardPtr dragging_card;
    KeyEffect key_effect;
    Button restart_btn;
    Button exit_btn;

  private:
    DefaultFonts default_fonts_;
};

}  // namespace quillbrook
