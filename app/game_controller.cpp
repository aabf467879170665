#include "app/game_controller.h"

#include <algorithm>
#include <span>

#include "base/logging.h"
#include "app/media.h"
#include "base/message.h"
#include "audio/audio_manager.h"
#include "base/exit_request.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {
namespace {

// True for the press only; the release that ends a drag is tested separately in handle_play_event.
bool is_left_press(const SDL_Event& e) {
    return e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT;
}

// SDL_Event is a union, so the member read has to match the event's type. Pass mouse motion or
// mouse button events only; for another type the result would be unrelated bytes.
Point event_pos(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) return {e.motion.x, e.motion.y};
    return {e.button.x, e.button.y};
}

}  // namespace

// The main opened the window already and passes its surface; the mode is set
// again from this run's own record (full screen at the stored size), and that
// surface replaces the one passed in.
GameController::GameController([[maybe_unused]] SDL_Surface* surface, ControllerParts parts)
    : is_web(web::is_browser_build()),
      settings_manager(),
      settings(settings_manager.get_settings()),
      screen(media::set_mode(settings.screen_width, settings.screen_height,
                             !is_web && settings.fullscreen)),
      screen_width(screen->w),
      screen_height(screen->h),
      fonts(load_fonts()),
      audio_manager(parts.audio ? parts.audio(settings)
                                : std::make_unique<AudioManager>(settings, /*defer_synthesis=*/true)),
      achievement_manager(),
      achievement_notice(std::make_unique<AchievementNotice>(screen_width, screen_height)),
      showing_achievement(false),
      menu_ui(std::make_unique<MenuUI>(screen_width, screen_height)),
      about_ui(std::make_unique<AboutUI>(screen_width, screen_height)),
      achievement_ui(
          std::make_unique<AchievementsUI>(screen_width, screen_height, achievement_manager)),
      settings_ui(std::make_unique<SettingsUI>(screen_width, screen_height, settings)),
      game_ui(std::make_unique<GameUI>(screen_width, screen_height, settings)),
      state(GameState::MENU),
      last_time(clock::wall_seconds()),
      fullscreen_shown_(!is_web && settings.fullscreen) {
    // The factory receives a reference to this controller, so it runs in the body, when the
    // members are constructed. With no factory, or when the layer throws here, a11y stays null and
    // the game runs without speech; that is why uses of it below test for null first.
    a11y = nullptr;
    if (parts.a11y) {
        try {
            a11y = parts.a11y(*this);
            if (a11y) a11y->on_state_changed();
        } catch (const std::exception& e) {
            logging::root().error(fmt("无障碍层初始化失败（游戏继续运行，但没有语音）：%s", e.what()));
            a11y = nullptr;
        }
    }
    // The window mode chosen above already ignored full screen in the browser; this brings the
    // settings record into line with what is shown.
    if (is_web) {
        settings.fullscreen = false;
        logging::root().info("运行在Web环境，已禁用全屏模式");
    }
}

GameController::~GameController() = default;

// The namespace qualification picks the free function. Without it the member would call itself
// without end.
FontTable GameController::load_fonts() { return quillbrook::load_fonts(); }

// False covers three cases: no layer, an output that did not accept the text, and a layer that
// threw. Speech can therefore fail in the middle of a move without disturbing the move.
bool GameController::narrate(const std::string& text, bool interrupt, bool dedupe) {
    if (!a11y) return false;
    try {
        return a11y->say(text, interrupt, dedupe);
    } catch (const std::exception&) {
        return false;
    }
}

bool GameController::narrate_result(const std::string& text, bool dedupe) {
    result_spoken_ = true;
    return narrate(text, true, dedupe);
}

// A failed write is logged and goes no further, so the changed values stay in force for this run
// even if they could not be stored.
void GameController::save_settings() {
    try {
        settings_manager.update_settings(settings);
    } catch (const std::exception& e) {
        logging::root().error(fmt("保存设置失败：%s", e.what()));
    }
}

// Setting the current state again does nothing, so the layer is not told twice about one screen.
// The new state is stored before the call because the layer may read it, and an exception from the
// layer leaves the change of screen in place.
void GameController::_set_state(GameState new_state) {
    if (new_state == state) return;
    state = new_state;
    if (a11y) {
        try {
            a11y->on_state_changed();
        } catch (const std::exception& e) {
            logging::root().error(fmt("界面切换播报失败（已忽略）：%s", e.what()));
        }
    }
}

void GameController::handle_event(const SDL_Event& event) {
    // A held key repeats its key-down; only the first press acts.
    if (event.type == SDL_KEYDOWN && event.key.repeat) return;
    result_spoken_ = false;
    // On Windows SDL switches text input off only for the window that has the
    // keyboard focus, and the focus may come after the window was opened.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        media::stop_text_input();
    // A window system finishes a mode change when it likes, often after the
    // call that asked for it, and SDL then drops the surface it gave out.
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                          event.window.event == SDL_WINDOWEVENT_RESIZED))
        _take_window_surface();

    if (event.type == SDL_KEYDOWN) {
        bool consumed = false;
        if (a11y) {
            try {
                consumed = a11y->handle_key(event);
            } catch (const std::exception& e) {
                logging::root().error(fmt("无障碍键盘处理异常（已忽略）：%s", e.what()));
                consumed = false;
            }
        }
        if (consumed) return;
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_ESCAPE) {
            _clear_transient_input_state();
            if (state == GameState::PLAYING) {
                audio_manager->play_music("menu");
                narrate("返回主菜单。");
                _set_state(GameState::MENU);
            } else if (state == GameState::ABOUT || state == GameState::ACHIEVEMENTS ||
                       state == GameState::SETTINGS) {
                _set_state(GameState::MENU);
            }
        } else if (key == SDLK_m && state != GameState::SETTINGS) {
            _toggle_music_hotkey();
        } else if (key == SDLK_F11) {
            toggle_fullscreen();
        }
    }

    switch (state) {
        case GameState::MENU: handle_menu_event(event); break;
        case GameState::ABOUT: handle_about_event(event); break;
        case GameState::ACHIEVEMENTS:
            if (is_left_press(event) && achievement_ui->back_btn.rect.contains(event_pos(event))) {
                audio_manager->play_sound("button_click");
                _set_state(GameState::MENU);
            }
            break;
        case GameState::SETTINGS: handle_settings_event(event); break;
        case GameState::PLAYING: handle_play_event(event); break;
        case GameState::WIN:
        case GameState::LOSE: handle_end_event(event); break;
    }
}

// Ends both ways of holding a card, by mouse and by keyboard. It may be called with no game
// running: clear_board_selection accepts a null game and then only resets its own record.
void GameController::_clear_transient_input_state() {
    try {
        game_ui->dragging_card = nullptr;
        if (game_logic && game_logic->selected_card) {
            game_logic->selected_card->is_dragging = false;
            game_logic->selected_card = nullptr;
        }
        if (a11y) {
            // This call spares a card that the mouse selection also holds; that card has been
            // lowered just above, so neither selection leaves one lifted.
            a11y->clear_board_selection(game_logic.get());
            a11y->carrying_hand.reset();
            a11y->key_mode = false;
        }
    } catch (const std::exception&) {
    }
}

// The audio manager gets the new setting before a track is requested. The track follows the
// screen: the menu's own, or the one for the running game's mode; on the other screens switching
// music on starts no track here.
void GameController::_toggle_music_hotkey() {
    settings.music_enabled = !settings.music_enabled;
    settings_manager.update_settings(settings);
    audio_manager->update_settings(settings);
    if (settings.music_enabled) {
        if (state == GameState::MENU) {
            audio_manager->play_music("menu");
        } else if (state == GameState::PLAYING && game_logic) {
            audio_manager->play_music(game_logic->mode == GameMode::ENDLESS ? "endless" : "game");
        }
    } else {
        audio_manager->stop_music();
    }
    narrate(std::string("音乐，") + (settings.music_enabled ? "开" : "关"), true, false);
    try {
        // The settings screen keeps its own copy of the switch position, which would show the old
        // value the next time it is opened.
        settings_ui->music_switch.state = settings.music_enabled;
    } catch (const std::exception&) {
    }
}

// Advances everything that moves with time. The notice is given the seconds since the last call,
// and the accessibility layer comes last so that it sees the results of this frame.
void GameController::update() {
    const double now = clock::wall_seconds();
    const double dt = now - last_time;
    last_time = now;
    achievement_notice->update(dt);
    // Unlocks are shown one at a time. If two arrive together, the first is popped and sets the
    // flag, and the second waits in the achievement manager. When the notice reports "hidden" the
    // flag is cleared below, after this test, so the second appears on the following update.
    if (!showing_achievement && achievement_manager.has_new_unlocks()) {
        if (const Achievement* entry = achievement_manager.pop_new_unlock()) {
            achievement_notice->show(entry->name, entry->desc);
            showing_achievement = true;
            if (settings.sound_enabled) audio_manager->play_sound("achievement");
        }
    }
    if (showing_achievement && achievement_notice->state == "hidden") showing_achievement = false;
    if (game_logic) game_logic->update();
    game_ui->update_animations();
    if (a11y) {
        try {
            a11y->after_update();
        } catch (const std::exception&) {
        }
    }
}

// ---- Game flow -------------------------------------------------------------

void GameController::start_game(GameMode mode) {
    // Replaces any earlier game, both its logic and its hand. The layer is not notified here; the
    // callers do that once the hand has been dealt.
    audio_manager->play_sound("button_click");
    audio_manager->play_music(mode == GameMode::ENDLESS ? "endless" : "game");
    game_logic = std::make_unique<GameLogic>(achievement_manager, *audio_manager, settings, mode);
    hand_cards.clear();
    // Has to precede the deal: draw_new_hand ends in check_game_over, which does nothing outside
    // PLAYING.
    state = GameState::PLAYING;
    draw_new_hand();
}

void GameController::draw_new_hand() {
    if (CardPtr dragged = game_ui->dragging_card) {
        dragged->is_dragging = false;
        game_ui->dragging_card = nullptr;
    }
    if (!game_logic) return;
    hand_cards.clear();
    for (int i = 0; i < 3; ++i) {
        if (CardPtr card = game_logic->draw_card()) {
            card->start_flip();
            card->rect.x = game_ui->deck_pos.x;
            card->rect.y = game_ui->deck_pos.y;
            hand_cards.push_back(card);
        }
    }
    if (a11y) a11y->hand_dealt(static_cast<int>(hand_cards.size()));
    if (!hand_cards.empty()) audio_manager->play_sound("draw");
    game_logic->next_turn();
    if (state == GameState::PLAYING) check_game_over();
}

// Handles the case of nothing left in the hand or on the table: the end of the game is checked and
// true tells the caller to stop. With no game, with cards remaining, or after an exception the
// answer is false and the caller carries on.
bool GameController::ai_hand_guard() {
    try {
        if (!game_logic) return false;
        if (hand_cards.empty() && _cards_on_table() == 0) {
            check_game_over();
            return true;
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void GameController::handle_play_event(const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) {
        if (const CardPtr& card = game_ui->dragging_card) {
            card->rect.x = event.motion.x + drag_offset.x;
            card->rect.y = event.motion.y + drag_offset.y;
        }
        return;
    }
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_RIGHT) {
        if (a11y) a11y->_toggle_key_mode();
        return;
    }
    if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
        if (game_ui->dragging_card) finish_drag(event_pos(event));
        return;
    }
    if (!is_left_press(event) || !game_logic) return;

    const Point pos = event_pos(event);
    if (game_ui->deck_rect().contains(pos)) {
        if (game_logic->deck.empty() && game_logic->mode == GameMode::NORMAL) {
            if (ai_hand_guard()) return;
            narrate("牌堆已经空了。手上还有牌就先把手牌打完。");
            check_game_over();
        } else {
            draw_new_hand();
        }
        return;
    }
    for (std::size_t i = 0; i < hand_cards.size(); ++i) {
        if (hand_cards[i]->rect.contains(pos)) {
            game_ui->selected_hand_index = static_cast<int>(i);
            start_drag(hand_cards[i], pos);
            return;
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const CardPtr card = game_logic->rows_list[r][c];
            if (!card || !card->rect.contains(pos)) continue;
            audio_manager->play_sound("button_click");
            const bool key_armed = a11y && a11y->key_mode;
            if (key_armed && game_logic->inspiration == game_logic->max_inspiration) {
                if (game_logic->use_key(card)) {
                    game_ui->explosions.emplace_back(card->rect.center());
                    narrate_result(fmt("用 KEY 消除了数字%d。", card->value));
                    if (a11y) a11y->key_mode = false;
                    check_game_over();
                }
                return;
            }
            const SelectResult result = game_logic->select_card(card);
            switch (result.kind) {
                case SelectResult::Kind::Selected: narrate(fmt("选中数字%d。", card->value)); break;
                case SelectResult::Kind::Cancelled: narrate("已取消选中。"); break;
                case SelectResult::Kind::Paired:
                    game_ui->explosions.emplace_back(result.pair->center);
                    game_logic->next_turn();
                    narrate_result(fmt("配对成功。灵感%d，共%d。", game_logic->inspiration,
                                       game_logic->max_inspiration));
                    check_game_over();
                    break;
                case SelectResult::Kind::Failed:
                    narrate("这两张牌不能配对。需要数字相同，或者和为十。");
                    break;
            }
            return;
        }
    }
}

void GameController::start_drag(const CardPtr& card, Point mouse_pos) {
    audio_manager->play_sound("button_click");
    game_ui->dragging_card = card;
    drag_offset = {card->rect.x - mouse_pos.x, card->rect.y - mouse_pos.y};
    card->is_dragging = true;
    // The card the keyboard carried is the mouse's now: the next Enter on the
    // table must not put it down.
    if (a11y && a11y->carrying_hand) {
        const auto at = std::find(hand_cards.begin(), hand_cards.end(), card);
        if (at != hand_cards.end() && at - hand_cards.begin() == *a11y->carrying_hand)
            a11y->carrying_hand.reset();
    }
}

void GameController::finish_drag(Point mouse_pos) {
    const CardPtr card = game_ui->dragging_card;
    if (!card) return;
    card->is_dragging = false;
    const auto in_hand = [&] { return std::find(hand_cards.begin(), hand_cards.end(), card) != hand_cards.end(); };
    // Keyboard play may have placed the card meanwhile: only a card still in the
    // hand may land on the table, or one card would sit in two cells.
    if (in_hand() && game_logic) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (!game_ui->cell_rect(r, c).contains(mouse_pos) ||
                    !game_logic->try_place_card(card, r, c))
                    continue;
                const auto at = std::find(hand_cards.begin(), hand_cards.end(), card);
                const int index = static_cast<int>(at - hand_cards.begin());
                hand_cards.erase(at);
                if (a11y) a11y->hand_card_left(index, static_cast<int>(hand_cards.size()));
                game_logic->next_turn();
                narrate(fmt("放下数字%d。", card->value));
                check_game_over();
                game_ui->dragging_card = nullptr;
                return;
            }
        }
    }
    if (in_hand()) {
        card->rect.x = card->original_pos.x;
        card->rect.y = card->original_pos.y;
    }
    game_ui->dragging_card = nullptr;
}

// ---- End of a game -----------------------------------------------------------

int GameController::_cards_on_table() const {
    // Counts occupied cells, each comparison adding 0 or 1, for a result from 0 to 9. It reads
    // game_logic without a test, so callers make sure that a game exists.
    int n = 0;
    for (const auto& row : game_logic->rows_list)
        for (const auto& cell : row) n += cell != nullptr;
    return n;
}

// Tries each pair of cards on the table once, wherever they lie: a full table of nine gives 36
// pairs. Full inspiration also counts as a move, because KEY can then remove a card without a
// partner. That makes an empty table with full inspiration answer true, but check_game_over uses
// the answer only when cards are on the table.
bool GameController::_board_has_move() const {
    if (!game_logic) return false;
    std::vector<int> values;
    for (const auto& row : game_logic->rows_list)
        for (const auto& cell : row)
            if (cell) values.push_back(cell->value);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = i + 1; j < values.size(); ++j)
            if (GameLogic::can_match(values[i], values[j])) return true;
    return game_logic->inspiration >= game_logic->max_inspiration;
}

void GameController::check_game_over() {
    if (!game_logic || state != GameState::PLAYING) return;
    const int on_board = _cards_on_table();
    const bool has_board = on_board > 0;
    const bool board_full = on_board == 9;
    const bool has_hand = !hand_cards.empty();
    const bool has_deck = !game_logic->deck.empty();
    const bool movable = _board_has_move();

    if (board_full && !movable) {
        _end_game(false, game_logic->mode == GameMode::ENDLESS ? "无尽模式：桌面被占满，也没有能配对的牌"
                                                                : "桌面被占满，也没有能配对的牌");
        return;
    }
    if (game_logic->mode == GameMode::ENDLESS) return;
    if (has_board) {
        if (!has_hand && !has_deck && !movable) _end_game(false, "牌堆和手牌都空了，桌面上的牌也无法再配对");
        return;
    }
    if (!has_hand && !has_deck) {
        _end_game(true, std::nullopt);
        return;
    }
    narrate(fmt("桌面已清空，牌堆还剩%d张、手上%d张；全部打完才算胜利。",
                static_cast<int>(game_logic->deck.size()), static_cast<int>(hand_cards.size())),
            note_interrupts(), false);
}

void GameController::_end_game(bool won, const std::optional<std::string>& why) {
    GameLogic& game = *game_logic;
    if (state == GameState::WIN || state == GameState::LOSE) return;
    if (won) {
        if (settings.sound_enabled) audio_manager->play_sound("win");
        achievement_manager.add_game_played(game.mode, true, game.turn);
        if (game.mode == GameMode::NORMAL) {
            achievement_manager.unlock_first_clear();
            if (game.stat("key_used_this_game") == 0) achievement_manager.unlock_perfect_clear();
            if (game.stat("miss_pairing_this_game") == 0) achievement_manager.unlock("flawless_win");
        }
        state = GameState::WIN;
        narrate_result(fmt("胜利！用了%d个回合。", game.turn), false);
    } else {
        if (settings.sound_enabled) audio_manager->play_sound("lose");
        achievement_manager.add_game_played(game.mode, false, game.turn);
        state = GameState::LOSE;
        narrate_result(fmt("失败。%s。用了%d个回合。", why.value_or(""), game.turn), false);
    }
    if (a11y) {
        try {
            a11y->on_state_changed();
        } catch (const std::exception&) {
        }
    }
}

// ---- Rendering ---------------------------------------------------------------

void GameController::draw() {
    // Painted from back to front: the screen, the achievement notice, the layer's focus frame or
    // cursors, then the speech status on top.
    switch (state) {
        case GameState::MENU: menu_ui->draw(screen, fonts); break;
        case GameState::ABOUT: about_ui->draw(screen, fonts); break;
        case GameState::ACHIEVEMENTS: achievement_ui->draw(screen, fonts); break;
        case GameState::SETTINGS: settings_ui->draw(screen, fonts); break;
        case GameState::PLAYING: draw_gameplay(); break;
        case GameState::WIN: draw_end_screen("胜利！"); break;
        case GameState::LOSE: draw_end_screen("失败"); break;
    }
    achievement_notice->draw(screen, fonts);
    if (a11y) {
        try {
            a11y->draw(screen);
        } catch (const std::exception&) {
        }
    }
    _draw_a11y_status();
}

void GameController::draw_gameplay() {
    // start_game creates the logic before it sets PLAYING, so the pointer is used here without a
    // test.
    GameLogic& game = *game_logic;
    // Under the KEY-ready overlay the sky is laid with the overlay already over
    // it; each part of it is put back to plain sky just before something is
    // drawn there, and the overlay is blended afterwards over those parts only.
    const bool key_shown = game_ui->key_effect_shown(game.key_effect_active);
    std::span<const BlendShape> overlay;
    if (key_shown) {
        game_ui->step_key_effect();
        overlay = game_ui->key_effect.begin_frame();
    }
    const std::uint32_t sky = map_color(screen, Colors::SKY_BLUE);
    // Set only when the sky could be laid with the overlay already blended in. If there is no
    // overlay or fill_blended declines, the sky is filled plain, drawn stays empty and draw_over
    // is given null instead of a list of parts.
    std::optional<DrawnArea> drawn;
    if (!overlay.empty() &&
        fill_blended(screen, sky, overlay.data(), static_cast<int>(overlay.size())))
        drawn.emplace(screen, sky);
    else
        fill_value(screen, sky);
    const Font* card_font = find_font(fonts, "card");
    game_ui->draw_grid(screen, game.rows_list, card_font);
    game_ui->draw_hand(screen, hand_cards, card_font);
    game_ui->draw_deck(screen, game.remaining_deck_visible_count, fonts);
    game_ui->draw_info(screen, game.turn, game.inspiration, game.mode, fonts);
    for (const auto& burst : game.explosions) burst.draw(screen);
    game_ui->draw_explosions(screen);
    if (drawn) drawn->finish();
    if (key_shown) game_ui->key_effect.draw_over(screen, drawn ? &*drawn : nullptr);
}

void GameController::draw_end_screen(const std::string& text) {
    fill(screen, Colors::SKY_BLUE);
    const LayoutManager layout(screen_width, screen_height);
    const Font& title_font =
        default_fonts_.role_or_default(fonts, "title_small", layout.get_font_size(72));
    draw_text_centered(screen, title_font, text, Colors::BLACK,
                       {screen_width / 2, screen_height / 2 - 60});
    // The turn count is left out when there is no game to read it from.
    if (game_logic) {
        const Font& info_font = default_fonts_.role_or_default(fonts, "info", layout.get_font_size(28));
        draw_text_centered(screen, info_font, "回合数: " + std::to_string(game_logic->turn),
                           Colors::BLACK, {screen_width / 2, screen_height / 2});
    }
    const Font& button_font =
        default_fonts_.role_or_default(fonts, "button_small", layout.get_font_size(24));
    // Hover is worked out anew at each drawing from the current pointer position, before the
    // buttons are painted, so this screen needs no motion events.
    const Point mouse = pointer_position();
    game_ui->restart_btn.check_hover(mouse);
    game_ui->exit_btn.check_hover(mouse);
    game_ui->restart_btn.draw(screen, button_font);
    game_ui->exit_btn.draw(screen, button_font);
}

void GameController::_draw_a11y_status() {
    try {
        if (!a11y || !settings.a11y_enabled) return;
        std::string text = fmt("语音：%s", a11y->speech_backend_name());
        if (a11y->speech_pending_retry()) text += "（未检测到读屏，每10秒重试）";
        // The font is opened on first use and kept in the table. _rebuild_screens replaces the
        // whole table, so a lookup that misses afterwards opens it again.
        auto it = fonts.find("a11y_status");
        if (it == fonts.end()) it = fonts.emplace("a11y_status", open_default_font(16)).first;
        const TextSize size = text_size(it->second, text, Colors::DARK_BLUE);
        // Placed from the bottom edge: on a window 600 high, text 20 high starts at y = 576 and
        // leaves 4 pixels below it.
        draw_text(screen, it->second, text, Colors::DARK_BLUE, {8, screen_height - size.h - 4});
    } catch (const std::exception&) {
    }
}

// ---- Screen handlers and menu actions ----------------------------------------

void GameController::handle_menu_event(const SDL_Event& event) {
    if (!is_left_press(event)) return;
    const Point pos = event_pos(event);
    for (const auto& [key, button] : menu_ui->buttons) {
        if (!button.rect.contains(pos)) continue;
        // Moves the menu's selected index to the clicked button, so it agrees with what the mouse
        // chose. A button missing from the order leaves the index alone.
        const auto at = std::find(menu_ui->order.begin(), menu_ui->order.end(), key);
        if (at != menu_ui->order.end()) menu_ui->selected_index = static_cast<int>(at - menu_ui->order.begin());
        activate_menu_button(key);
        return;
    }
}

void GameController::handle_about_event(const SDL_Event& event) {
    if (!is_left_press(event)) return;
    const Point pos = event_pos(event);
    // Either step button may be absent, so each is tested for null before its rectangle is read.
    if (about_ui->prev_btn && about_ui->prev_btn->rect.contains(pos)) {
        audio_manager->play_sound("button_click");
        about_ui->navigate_step(-1);
    } else if (about_ui->next_btn && about_ui->next_btn->rect.contains(pos)) {
        audio_manager->play_sound("button_click");
        about_ui->navigate_step(1);
    } else if (about_ui->back_btn.rect.contains(pos)) {
        audio_manager->play_sound("button_click");
        _set_state(GameState::MENU);
    }
}

void GameController::handle_settings_event(const SDL_Event& event) {
    if (is_left_press(event)) {
        const Point pos = event_pos(event);
        // Back and apply are handled before the settings screen sees the event, and both return,
        // so such a click cannot also change a value.
        if (settings_ui->back_btn.rect.contains(pos)) {
            audio_manager->play_sound("button_click");
            _set_state(GameState::MENU);
            return;
        }
        if (settings_ui->apply_btn.rect.contains(pos)) {
            audio_manager->play_sound("button_click");
            apply_settings();
            return;
        }
    }
    const SettingsChanges changes = settings_ui->handle_event(event);
    // Most events change nothing; leaving here avoids writing the settings for each pointer
    // movement.
    if (changes.empty()) return;
    // The screen has written every value into the record already.
    if (changes.has("music_volume") || changes.has("sound_volume") || changes.has("music_enabled") ||
        changes.has("sound_enabled")) {
        audio_manager->update_settings(settings);
        narrate("音效设置已更新。", true, false);
    }
    // Only announced and stored at this point. The window itself changes in apply_settings, or at
    // the next start.
    if (changes.has("fullscreen"))
        narrate(std::string("全屏，") + (settings.fullscreen ? "开" : "关"), true, false);
    if (changes.has("screen_width") || changes.has("screen_height"))
        narrate(fmt("分辨率，%d 乘 %d，下次启动生效", settings.screen_width, settings.screen_height),
                true, false);
    save_settings();
}

void GameController::handle_end_event(const SDL_Event& event) {
    if (!is_left_press(event)) return;
    const Point pos = event_pos(event);
    if (game_ui->restart_btn.rect.contains(pos)) {
        audio_manager->play_sound("button_click");
        // Plays again in the mode just finished. start_game sets the state directly, so the layer
        // is notified on the next line, after the deal.
        start_game(game_logic ? game_logic->mode : GameMode::NORMAL);
        if (a11y) a11y->on_state_changed();
    } else if (game_ui->exit_btn.rect.contains(pos)) {
        audio_manager->play_sound("button_click");
        audio_manager->play_music("menu");
        _set_state(GameState::MENU);
    }
}

// Carries out a menu entry by its key; an unknown key only plays the click.
void GameController::activate_menu_button(const std::string& key) {
    audio_manager->play_sound("button_click");
    if (key == "start" || key == "endless") {
        start_game(key == "start" ? GameMode::NORMAL : GameMode::ENDLESS);
        if (a11y) a11y->on_state_changed();
    } else if (key == "achievements") {
        _set_state(GameState::ACHIEVEMENTS);
    } else if (key == "settings") {
        _set_state(GameState::SETTINGS);
    } else if (key == "about") {
        _set_state(GameState::ABOUT);
    } else if (key == "exit") {
        if (a11y) {
            try {
                a11y->shutdown();
            } catch (const std::exception&) {
            }
        }
        media::shutdown();
        // Unwinds out of the main loop to run_entry_guard, which turns the request into exit
        // status 0. The layer is shut down before the media library, and an exception from it does
        // not prevent the exit.
        throw ExitRequest{0};
    }
}

// ---- Display and settings actions --------------------------------------------

void GameController::_set_display_mode(bool fullscreen_at_desktop) {
    // The size is read back from the surface, since it can differ from the stored one: with 1280 x
    // 720 stored and a desktop surface of 1920 x 1080, the screens are laid out for 1920 x 1080.
    screen = fullscreen_at_desktop ? media::set_desktop_fullscreen()
                                   : media::set_mode(settings.screen_width, settings.screen_height, false);
    screen_width = screen->w;
    screen_height = screen->h;
}

// Switches the mode first and stores the setting only once that has worked. If full screen is
// refused while a window is shown, fullscreen_shown_ is still false, so the setting returns to
// false and is saved. The exception then continues, and the caller does not reach its rebuild.
void GameController::_change_display_mode(bool fullscreen_at_desktop) {
    try {
        _set_display_mode(fullscreen_at_desktop);
    } catch (const std::exception&) {
        // A refused mode must not be stored, or every later start would fail.
        settings.fullscreen = fullscreen_shown_;
        settings_manager.update_settings(settings);
        throw;
    }
    fullscreen_shown_ = fullscreen_at_desktop;
    settings_manager.update_settings(settings);
}

void GameController::_take_window_surface() {
    SDL_Surface* current = media::window_surface();
    if (!current) throw std::runtime_error(std::string("SDL_GetWindowSurface: ") + SDL_GetError());
    // The pointer is replaced even when the size is the same, because the old surface may no
    // longer be valid. Only a different size makes the rebuild necessary.
    screen = current;
    if (current->w == screen_width && current->h == screen_height) return;
    screen_width = current->w;
    screen_height = current->h;
    _rebuild_screens();
}

void GameController::toggle_fullscreen() {
    if (is_web) return;
    settings.fullscreen = !settings.fullscreen;
    _change_display_mode(settings.fullscreen);
    _rebuild_screens();
}

void GameController::apply_settings() {
    audio_manager->update_settings(settings);
    // The stored wish for full screen is masked in the browser, where only the windowed mode is
    // requested.
    _change_display_mode(settings.fullscreen && !is_web);
    _rebuild_screens();
    narrate("设置已应用。", true, false);
}

void GameController::_rebuild_screens() {
    media::stop_text_input();
    // A card lifted by a mouse drag would otherwise stay lifted where it was.
    if (CardPtr dragged = game_ui->dragging_card) {
        dragged->is_dragging = false;
        dragged->rect.x = dragged->original_pos.x;
        dragged->rect.y = dragged->original_pos.y;
    }
    menu_ui = std::make_unique<MenuUI>(screen_width, screen_height);
    about_ui = std::make_unique<AboutUI>(screen_width, screen_height);
    achievement_ui = std::make_unique<AchievementsUI>(screen_width, screen_height, achievement_manager);
    settings_ui = std::make_unique<SettingsUI>(screen_width, screen_height, settings);
    game_ui = std::make_unique<GameUI>(screen_width, screen_height, settings);
    _sync_settings_to_ui();
    achievement_notice = std::make_unique<AchievementNotice>(screen_width, screen_height);
    fonts = load_fonts();
    if (a11y) {
        try {
            a11y->on_state_changed();
        } catch (const std::exception&) {
        }
    }
}

// Copies the settings record into the widgets, never the other way round. The resolution needs two
// updates, the selected index and the button's text, or the two would disagree. A failure is
// logged and leaves the remaining widgets as they were built.
void GameController::_sync_settings_to_ui() {
    try {
        SettingsUI& ui = *settings_ui;
        ui.music_slider.value = settings.music_volume;
        ui.sound_slider.value = settings.sound_volume;
        ui.key_effect_slider.value = settings.key_effect_intensity;
        ui.music_switch.state = settings.music_enabled;
        ui.sound_switch.state = settings.sound_enabled;
        ui.effects_switch.state = settings.effects_enabled;
        ui.particles_switch.state = settings.particle_effects;
        ui.tutorial_switch.state = settings.show_tutorial;
        ui.auto_draw_switch.state = settings.auto_draw;
        ui.fullscreen_switch.state = settings.fullscreen;
        ui.selected_resolution = ui._find_resolution_index(settings.screen_width, settings.screen_height);
        ui.resolution_btn.text = fmt("%d x %d", settings.screen_width, settings.screen_height);
    } catch (const std::exception& e) {
        logging::root().warning(fmt("同步设置到界面失败：%s", e.what()));
    }
}

}  // namespace quillbrook
