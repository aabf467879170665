#pragma once
// The settings screen: a title, Back and Apply, a scrolling panel of fifteen
// rows (four headings, three sliders, seven switches and the window-size
// button) and a red hint line. It edits the live settings record in place and
// reports, per window event, what changed; saving and applying belong to the
// caller.
//
// A control takes presses only while its row was drawn in the latest frame, and
// every frame places every row (drawing only the visible ones), so the control
// rectangles are true for the mouse and for keyboard scrolling alike.
#include <SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/style/fonts.h"
#include "core/game_settings.h"
#include "ui/widgets/button.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/scroll_panel.h"
#include "ui/widgets/slider.h"
#include "ui/widgets/toggle_switch.h"

namespace quillbrook {

// A changed setting's new value: bool for switches and the two signals, int for
// the window size, double for sliders.
using SettingValue = std::variant<bool, int, double>;

// What one event changed, in the order the changes were made. Keys are the
// settings' field names ("music_volume", "screen_width", ...) or the signals
// "back_clicked" and "apply_clicked". Every setting in it has already been
// written into the record.
class SettingsChanges {
  public:
    using Entry = std::pair<std::string, SettingValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool contains(std::string_view key) const { return find(key) != end(); }
    bool has(std::string_view key) const { return contains(key); }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    const_iterator find(std::string_view key) const;
    // Throws std::out_of_range for a key that is not there.
    const SettingValue& at(std::string_view key) const;

    // Typed reads; nothing when the key is absent or holds another type.
    std::optional<bool> get_bool(std::string_view key) const;
    std::optional<int> get_int(std::string_view key) const;
    std::optional<double> get_double(std::string_view key) const;

    bool back_clicked() const { return get_bool("back_clicked").value_or(false); }
    bool apply_clicked() const { return get_bool("apply_clicked").value_or(false); }

    // Sets (or replaces) a key, keeping its first position.
    void set(std::string_view key, SettingValue value);

    friend bool operator==(const SettingsChanges&, const SettingsChanges&) = default;

  private:
    std::vector<Entry> entries_;
};

class SettingsUI {
  public:
    // Row numbers of the fifteen rows, top to bottom.
    static constexpr int ROW_COUNT = 15;
    static constexpr int RESOLUTION_ROW = 13;

    SettingsUI(int screen_width, int screen_height, GameSettings& settings);

    // Builds the sliders and switches, without positions. Called by the constructor.
    void _create_controls();
    // The index of (width, height) in resolution_options; 1 (900 x 700) when absent.
    int _find_resolution_index(int width, int height) const;

    void draw(SDL_Surface* screen, const FontTable& fonts);
    SettingsChanges handle_event(const SDL_Event& event);

    // Places every row for the current scroll offset: each control's rect and
    // the window-size button's rect. draw() calls it; the keyboard layer may
    // call it after writing the scroll offset to read true positions at once.
    void layout_rows();
    // Top of row i for the current scroll offset (may hold a fraction).
    double row_y(int row) const;
    // Whether row i fits the panel at the current scroll offset.
    bool row_fits(int row) const;
    // Whether row i was drawn in the latest frame (false before the first draw).
    bool row_drawn(int row) const { return row >= 0 && row < ROW_COUNT && drawn_[row]; }

    int screen_width;
    int screen_height;
    GameSettings& settings;
    LayoutManager layout;
    Button back_btn;
    Button apply_btn;
    ScrollPanel scroll_panel;
    Slider music_slider;
    Slider sound_slider;
    ToggleSwitch music_switch;
    ToggleSwitch sound_switch;
    ToggleSwitch effects_switch;
    ToggleSwitch particles_switch;
    Slider key_effect_slider;
    ToggleSwitch tutorial_switch;
    ToggleSwitch auto_draw_switch;
    std::vector<std::pair<int, int>> resolution_options;
    int selected_resolution = 1;
    Button resolution_btn;
    ToggleSwitch fullscreen_switch;

  private:
    // The row height that must fit above the panel's bottom edge.
    int row_height(int row) const;
    void set_resolution_caption();

    std::array<bool, ROW_COUNT> drawn_{};
    DefaultFonts default_fonts_;
};

}  // namespace quillbrook
