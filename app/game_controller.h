#pragma once
// The application object: owns the settings store with the one live record,
// the fonts, the sound manager, the achievements store, the pop-up, the five
// screens and the accessibility layer; holds the screen state, the rules engine
// of the current game and the hand; routes every event and paints every frame.
#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accessibility_layer.h"
#include "core/achievement_manager.h"
#include "core/audio_service.h"
#include "core/game_enums.h"
#include "core/game_logic.h"
#include "core/settings_manager.h"
#include "ui/screens/about_ui.h"
#include "ui/screens/achievements_ui.h"
#include "ui/screens/game_ui.h"
#include "ui/screens/menu_ui.h"
#include "ui/screens/settings_ui.h"
#include "ui/style/fonts.h"
#include "ui/widgets/achievement_notice.h"

namespace quillbrook {

// What the controller builds besides its fixed parts; the defaults are the
// program's own (the real sound manager, no accessibility layer yet).
struct ControllerParts {
    A11yFactory a11y;
    std::function<std::unique_ptr<AudioService>(GameSettings&)> audio;
};

class GameController {
  public:
    explicit GameController(SDL_Surface* screen, ControllerParts parts = {});
    ~GameController();
    GameController(const GameController&) = delete;
    GameController& operator=(const GameController&) = delete;

    // Core
    bool narrate(const std::string& text, bool interrupt = true, bool dedupe = true);
    // The result of a move (a pair, a KEY removal, the end of a game), spoken
    // with interrupt on; a note the same event goes on to speak queues behind it.
    bool narrate_result(const std::string& text, bool dedupe = true);
    // The interrupt flag of a note that follows a move ("桌面已清空…", the end
    // screen): off while the event being handled has spoken a result, which
    // the note would otherwise cut off in the frame it was said.
    bool note_interrupts() const { return !result_spoken_; }
    void save_settings();
    void handle_event(const SDL_Event& event);
    void _set_state(GameState new_state);
    void _clear_transient_input_state();
    void _toggle_music_hotkey();
    void update();
    FontTable load_fonts();

    // Game flow
    void start_game(GameMode mode = GameMode::NORMAL);
    void draw_new_hand();
    bool ai_hand_guard();
    void handle_play_event(const SDL_Event& event);
    void start_drag(const CardPtr& card, Point mouse_pos);
    void finish_drag(Point mouse_pos);

    // End of a game
    void check_game_over();
    bool _board_has_move() const;
    void _end_game(bool won, const std::optional<std::string>& why);

    // Rendering
    void draw();
    void draw_gameplay();
    void draw_end_screen(const std::string& text);
    void _draw_a11y_status();

    // Screen handlers and menu actions
    void handle_menu_event(const SDL_Event& event);
    void handle_about_event(const SDL_Event& event);
    void handle_settings_event(const SDL_Event& event);
    void handle_end_event(const SDL_Event& event);
    void activate_menu_button(const std::string& key);

    // Display and settings actions
    void toggle_fullscreen();
    void apply_settings();
    void _sync_settings_to_ui();

    // Declared in the order of construction: the achievements store comes after
    // the display mode, the fonts and the sound manager.
    bool is_web;
    SettingsManager settings_manager;
    GameSettings& settings;
    SDL_Surface* screen;
    int screen_width = 0;
    int screen_height = 0;
    FontTable fonts;
    std::unique_ptr<AudioService> audio_manager;
    AchievementManager achievement_manager;
    std::unique_ptr<AchievementNotice> achievement_notice;
    bool showing_achievement = false;
    std::unique_ptr<MenuUI> menu_ui;
    std::unique_ptr<AboutUI> about_ui;
    std::unique_ptr<AchievementsUI> achievement_ui;
    std::unique_ptr<SettingsUI> settings_ui;
    std::unique_ptr<GameUI> game_ui;
    GameState state = GameState::MENU;
    std::unique_ptr<GameLogic> game_logic;
    std::vector<CardPtr> hand_cards;
    Point drag_offset{0, 0};
    double last_time = 0;
    std::unique_ptr<AccessibilityLayer> a11y;
    // Set by the main loop once its first frame is on the screen.
    bool first_frame_shown = false;
    // The frames the main loop drew (a still, idle screen is not drawn every frame).
    std::uint64_t frames_drawn = 0;

  private:
    void _set_display_mode(bool fullscreen_at_desktop);
    // The mode change of F11 and Apply: the record is saved only once the mode
    // stands; a refused mode puts back (and saves) the switch of the mode shown.
    void _change_display_mode(bool fullscreen_at_desktop);
    // After a window size event: the window's current surface and size, and,
    // when the size changed, screens rebuilt for it.
    void _take_window_surface();
    // Cards on the table of the current game (which must exist).
    int _cards_on_table() const;
    void _rebuild_screens();
    DefaultFonts default_fonts_;
    // Whether the mode in effect is full screen.
    bool fullscreen_shown_ = false;
    // Whether the event being handled has spoken the result of a move.
    bool result_spoken_ = false;
};

}  // namespace quillbrook
