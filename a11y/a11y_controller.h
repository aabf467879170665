#pragma once
// The hub of the accessibility layer, driven by the game controller alone. It
// owns the speech facade, the narrator, the focus ring and the board navigator;
// takes every key press before the game's own keys (the global keys first, then
// the current screen's handler); announces every change of screen, each
// achievement pop-up and the moment the KEY meter fills; and draws the focus
// frame, or the play cursors during a game. It changes no screen class: it
// reads and writes the screens' public fields, so mouse and keyboard share one
// state.
#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "a11y/board_navigator.h"
#include "a11y/focus.h"
#include "a11y/keys.h"
#include "a11y/narrator.h"
#include "app/accessibility_layer.h"
#include "core/game_enums.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/speech_backend.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/toggle_switch.h"

namespace quillbrook {

class GameController;

class A11yController : public AccessibilityLayer {
  public:
    // Builds the speech facade over the real outputs, or over `outputs` when
    // given (tests record what is spoken), and probes them before returning.
    explicit A11yController(GameController& controller, OutputFactory outputs = {});
    ~A11yController() override;
    A11yController(const A11yController&) = delete;
    A11yController& operator=(const A11yController&) = delete;

    // Where the speech outputs look for their libraries: the program's own
    // directory (the working directory, and its "dll" folder, only when it is
    // that directory).
    static std::vector<std::string> _dll_dirs(const SearchContext& ctx = SearchContext::process());

    // ---- What the game controller calls
    bool handle_key(const SDL_Event& event) override;
    void on_state_changed() override;
    void after_update() override;
    void draw(SDL_Surface* screen) override;
    void shutdown() override;
    void _toggle_key_mode() override;
    bool say(const std::string& text, bool interrupt, bool dedupe) override;
    std::string speech_backend_name() override;
    bool speech_pending_retry() override;

    // ---- Every screen
    // F1 to F5, Backspace and Tab; true when the key was one of them.
    bool global_key(const SDL_Event& event);
    // F2: the screen, the focus position and item, and during a game the status.
    std::string describe_state();
    void _draw_play_cursor(SDL_Surface* screen);
    // The focus-ring keys in one handler (moves, adjust, jumps, groups, Enter).
    bool _nav(const SDL_Event& event);

    // ---- Main menu, about, achievements and end screens
    bool key_menu(const SDL_Event& event);
    void build_menu_focus();
    void _menu_activate(const std::string& key);
    bool key_about(const SDL_Event& event);
    void build_about_focus();
    std::string _about_nav(int d);
    std::string _about_back();
    bool key_achievements(const SDL_Event& event);
    void build_achievements_focus();
    bool key_end(const SDL_Event& event);
    void build_end_focus();
    std::string _end_restart();
    std::string _end_menu();

    // ---- Settings screen
    // Up and Down move, Left and Right adjust, Enter activates, Home and End,
    // Page Up and Page Down between the groups; the focused control is then
    // scrolled into view.
    bool key_settings(const SDL_Event& event);
    void build_settings_focus();
    // The neighbouring group, then "第 %d 组，共 %d 组。" with its title.
    void _page(int delta);
    // Scrolls the settings panel so that the focused control lies inside it,
    // 20 pixels from either edge.
    void _settings_scroll_to_focus();

    // ---- Settings actions: each changes the record (and the control showing
    // it), saves it at once, applies it where it acts at once, and returns the
    // confirmation to speak. `attr` names the settings field; `d` is -1 or +1.
    std::string _adj_slider(Slider& obj, const std::string& attr, int d);
    std::string _toggle(ToggleSwitch& obj, const std::string& attr);
    std::string _toggle_a11y();
    std::string _toggle_board_announce();
    std::string _toggle_diag();
    std::string _cycle_backend();
    std::string _adj_rate(int d);
    std::string _adj_volume(int d);
    std::string _cycle_resolution();
    std::string _apply_settings();
    std::string _back_to_menu();

    // ---- Keyboard play
    // Draw, read the table, KEY mode, status, hand and current cell, digits
    // 1 to 9, the arrows and Enter in the current zone.
    bool key_playing(const SDL_Event& event);
    // Tab in a game: the next zone, spoken.
    void cycle_zone();
    // After a keyboard change of the table: meter, KEY ready, cards on the table
    // and an empty pile, queued behind the result.
    void after_board_change();

    GameController& c;
    GameSettings& settings;
    std::unique_ptr<SpeechBackend> speech;
    std::unique_ptr<Narrator> narrator;
    std::unique_ptr<FocusManager> focus;
    // Keyboard play: zone ("board", "hand", "deck" or "info") and table cursor;
    // board_selected, carrying_hand, hand_cursor and key_mode are the layer's,
    // so that the mouse play keeps them true to the hand.
    std::string zone = "board";
    CellPos board_cursor{0, 0};
    // What after_update has announced: the pop-up title shown, and whether the
    // meter was full at the last look.
    struct Memo {
        std::optional<std::string> ach;
        std::optional<bool> insp;
    } _snap;
    std::unique_ptr<BoardNavigator> board_nav;

  protected:
    // Brings what the keys read up to what the mouse changed since the last key.
    void _follow_mouse();
    // A keyboard pair selection whose card the mouse has lowered (a click
    // cancelled it, or its pair attempt failed) is no selection any more.
    void _forget_lowered_selection();
    // Installs a screen's list; entering a screen from another puts the focus on
    // its first entry, a rebuild of the same screen keeps it on the same key.
    void _install(std::vector<FocusEntry> entries);
    // Speaks one text of a screen announcement, or holds it back (see below).
    void _announce(const std::string& text, bool interrupt, bool dedupe);
    // For keyboard actions that change the screen and confirm it: runs the
    // change (by default the announcement of the current state), building the
    // new list at once, while the announcement is held back; it follows the
    // action's confirmation, queued, once the key has been handled, instead of
    // being cut off by it.
    void _announce_after_confirmation(const std::function<void()>& change_screen = {});
    void _speak_held_back();
    // Up, Down, Left, Right, Confirm, Home and End on a screen driven by the ring alone.
    bool _ring_keys(SDL_Keycode key, bool confirm_activates);

  private:
    struct Utterance {
        std::string text;
        bool dedupe;
    };
    bool _hold_back = false;
    std::vector<Utterance> _held_back;
    // The screen whose list the ring holds.
    std::optional<GameState> _listed;
    // The tutorial page that the about screen's list speaks.
    int _about_step_listed = 0;
};

}  // namespace quillbrook
