/*
 * Shows the settings as rows in a scrolling panel and writes edits straight into the shared
 * GameSettings. One table describes the rows and a second ties slider and switch rows to their
 * controls and fields through member pointers, so building, layout, drawing and event handling
 * loop over the same data. draw positions the controls and records which rows were shown, and
 * handle_event relies on that record to decide which rows may take a press. Edits are also
 * returned to the caller as named changes, while Back and Apply are only reported, for the caller
 * to act on.
 */
#include "ui/screens/settings_ui.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "ui/style/palette.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/pointer.h"

namespace quillbrook {

// ---- SettingsChanges ------------------------------------------------------

SettingsChanges::const_iterator SettingsChanges::find(std::string_view key) const {
    // A linear search in insertion order. set() keeps names unique, so the first match is the only
    // one.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) return it;
    return entries_.end();
}

const SettingValue& SettingsChanges::at(std::string_view key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("no change named " + std::string(key));
    return it->second;
}

namespace {
// A missing name and a value of another type both give nullopt, and nothing is converted:
// screen_width is stored as an int, so get_double finds no value for it.
template <typename T>
std::optional<T> typed(const SettingsChanges& c, std::string_view key) {
    const auto it = c.find(key);
    if (it == c.end()) return std::nullopt;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}
}  // namespace

std::optional<bool> SettingsChanges::get_bool(std::string_view key) const {
    return typed<bool>(*this, key);
}
std::optional<int> SettingsChanges::get_int(std::string_view key) const {
    return typed<int>(*this, key);
}
std::optional<double> SettingsChanges::get_double(std::string_view key) const {
    return typed<double>(*this, key);
}

// An existing name keeps its place and only its value changes, so the order is that of first
// insertion.
void SettingsChanges::set(std::string_view key, SettingValue value) {
    for (Entry& e : entries_) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    entries_.emplace_back(std::string(key), value);
}

// ---- rows -----------------------------------------------------------------

namespace {
enum class RowKind { Heading, Slider, Switch, Button };

struct RowSpec {
    RowKind kind;
    const char* text;
};

// The position in this table is the row number that kControls, RESOLUTION_ROW and the literal 14
// refer to, so inserting a row means renumbering those after it. With fewer entries than ROW_COUNT
// the remaining rows would become headings with a null text.
constexpr RowSpec kRows[SettingsUI::ROW_COUNT] = {
    {RowKind::Heading, "音频设置"}, {RowKind::Slider, "音乐音量"}, {RowKind::Slider, "音效音量"},
    {RowKind::Switch, "启用音乐"},  {RowKind::Switch, "启用音效"}, {RowKind::Heading, "特效设置"},
    {RowKind::Switch, "启用特效"},  {RowKind::Switch, "粒子效果"}, {RowKind::Slider, "KEY特效强度"},
    {RowKind::Heading, "游戏设置"}, {RowKind::Switch, "显示教程"}, {RowKind::Switch, "自动抽牌"},
    {RowKind::Heading, "分辨率"},   {RowKind::Button, ""},         {RowKind::Switch, "全屏模式"},
};

// A slider or switch row: its control and the settings field it edits.
struct ControlRow {
    // Either slider and real_field are set, or toggle and flag_field. The loops test only slider
    // and use the toggle pair when it is null, so an entry with neither would dereference a null
    // member pointer.
    int row;
    Slider SettingsUI::*slider;
    double GameSettings::*real_field;
    ToggleSwitch SettingsUI::*toggle;
    bool GameSettings::*flag_field;
    const char* key;
};

// In row order: the order in which events are offered and changes reported.
const ControlRow kControls[] = {
    {1, &SettingsUI::music_slider, &GameSettings::music_volume, nullptr, nullptr, "music_volume"},
    {2, &SettingsUI::sound_slider, &GameSettings::sound_volume, nullptr, nullptr, "sound_volume"},
    {3, nullptr, nullptr, &SettingsUI::music_switch, &GameSettings::music_enabled, "music_enabled"},
    {4, nullptr, nullptr, &SettingsUI::sound_switch, &GameSettings::sound_enabled, "sound_enabled"},
    {6, nullptr, nullptr, &SettingsUI::effects_switch, &GameSettings::effects_enabled,
     "effects_enabled"},
    {7, nullptr, nullptr, &SettingsUI::particles_switch, &GameSettings::particle_effects,
     "particle_effects"},
    {8, &SettingsUI::key_effect_slider, &GameSettings::key_effect_intensity, nullptr, nullptr,
     "key_effect_intensity"},
    {10, nullptr, nullptr, &SettingsUI::tutorial_switch, &GameSettings::show_tutorial,
     "show_tutorial"},
    {11, nullptr, nullptr, &SettingsUI::auto_draw_switch, &GameSettings::auto_draw, "auto_draw"},
    {14, nullptr, nullptr, &SettingsUI::fullscreen_switch, &GameSettings::fullscreen, "fullscreen"},
};

// Returns null for headings and the resolution row. The slider and switch cases use the result
// unchecked, so a row of either kind in kRows must have an entry in kControls.
const ControlRow* control_of_row(int row) {
    for (const ControlRow& c : kControls)
        if (c.row == row) return &c;
    return nullptr;
}

// Whole pixels for a row position that may hold a fraction of the scroll offset.
int whole(double y) {
    // A plain cast rounds towards zero and would shift rows above the window's top edge
    // differently from those below it: -0.5 has to become -1, not 0.
    return static_cast<int>(std::floor(y));
}

// Clips to the panel itself for one scope (SDL keeps it within the surface),
// whatever clip the caller had set, and puts the caller's clip back afterwards.
// Not ClipScope: that one narrows the current clip, so a caller's clip would
// hide rows that belong inside the panel.
class PanelClip {
  public:
    PanelClip(SDL_Surface* s, const Rect& panel) : s_(s) {
        // The old clip must be read before the new one replaces it, or the destructor would have
        // nothing to restore.
        SDL_GetClipRect(s_, &old_);
        const SDL_Rect r{panel.x, panel.y, panel.w, panel.h};
        SDL_SetClipRect(s_, &r);
    }
    ~PanelClip() { SDL_SetClipRect(s_, &old_); }
    // A copy would restore the old clip a second time, possibly after someone else had set a new
    // one.
    PanelClip(const PanelClip&) = delete;
    PanelClip& operator=(const PanelClip&) = delete;

  private:
    SDL_Surface* s_;
    SDL_Rect old_{};
};
}  // namespace

// ---- SettingsUI -----------------------------------------------------------

SettingsUI::SettingsUI(int screen_width, int screen_height, GameSettings& settings)
    : screen_width(screen_width),
      screen_height(screen_height),
      settings(settings),
      layout(screen_width, screen_height),
      back_btn(Rect{20, 20, layout.scale_value(120, "x"), layout.scale_value(48, "y")}, "返回"),
      apply_btn(Rect{screen_width - layout.scale_value(120, "x") - 20, 20,
                     layout.scale_value(120, "x"), layout.scale_value(48, "y")},
                "应用"),
      scroll_panel(layout.scale_value(50, "x"), layout.scale_value(100, "y"),
                   screen_width - 2 * layout.scale_value(50, "x"),
                   screen_height - layout.scale_value(100, "y") - layout.scale_value(60, "y"),
                   ROW_COUNT * layout.scale_value(70, "y")),
      // Built for real by _create_controls below.
      music_slider(Rect{}),
      sound_slider(Rect{}),
      music_switch(Rect{}),
      sound_switch(Rect{}),
      effects_switch(Rect{}),
      particles_switch(Rect{}),
      key_effect_slider(Rect{}),
      tutorial_switch(Rect{}),
      auto_draw_switch(Rect{}),
      resolution_btn(Rect{}, ""),
      fullscreen_switch(Rect{}) {
    _create_controls();
    resolution_options = {{800, 600},  {900, 700},  {1024, 768},
                          {1280, 720}, {1366, 768}, {1920, 1080}};
    // The options must be filled before this search. The caption below uses the stored size
    // itself, so a size outside the list is still shown as it is.
    selected_resolution = _find_resolution_index(settings.screen_width, settings.screen_height);
    resolution_btn = Button(
        Rect{0, 0, layout.scale_value(200, "x"), layout.scale_value(40, "y")},
        std::to_string(settings.screen_width) + " x " + std::to_string(settings.screen_height));
    fullscreen_switch =
        ToggleSwitch(Rect{0, 0, layout.scale_value(100, "x"), layout.scale_value(30, "y")},
                     settings.fullscreen, kRows[14].text);
}

void SettingsUI::_create_controls() {
    // Position and width are placeholders that layout_rows overwrites before drawing. The height
    // is kept, and row_height reads it back.
    const Rect slider_rect{0, 0, layout.scale_value(300, "x"), layout.scale_value(50, "y")};
    const Rect switch_rect{0, 0, layout.scale_value(100, "x"), layout.scale_value(30, "y")};
    for (const ControlRow& c : kControls) {
        if (c.row == 14) continue;  // the full-screen switch is built after the window size
        // Replaces the empty controls from the initializer list with ones that start at the
        // current settings. Sliders run from 0 to 1, so the fields behind them hold fractions.
        if (c.slider)
            this->*c.slider =
                Slider(slider_rect, 0.0, 1.0, settings.*c.real_field, kRows[c.row].text);
        else
            this->*c.toggle = ToggleSwitch(switch_rect, settings.*c.flag_field, kRows[c.row].text);
    }
}

int SettingsUI::_find_resolution_index(int width, int height) const {
    for (std::size_t i = 0; i < resolution_options.size(); ++i)
        if (resolution_options[i].first == width && resolution_options[i].second == height)
            return static_cast<int>(i);
    // An unlisted size counts as index 1. With 1600 x 900 stored, the first press therefore moves
    // on to index 2, 1024 x 768.
    return 1;
}

// Stays a double so that a fractional scroll offset is not lost before the fit test. With the
// panel's top at 100, a pitch of 70 and an offset of 30, row 2 lies at 100 + 140 - 30 = 210.
double SettingsUI::row_y(int row) const {
    return scroll_panel.rect.y + static_cast<double>(row) * layout.scale_value(70, "y") -
           scroll_panel.get_scroll_offset();
}

int SettingsUI::row_height(int row) const {
    const RowSpec& spec = kRows[row];
    switch (spec.kind) {
        case RowKind::Heading:
            return 30;  // the same 30 pixels at every window size
        case RowKind::Button:
            return resolution_btn.rect.h;
        case RowKind::Slider:
        case RowKind::Switch: {
            const ControlRow* c = control_of_row(row);
            return c->slider ? (this->*c->slider).rect.h : (this->*c->toggle).rect.h;
        }
    }
    return 0;
}

// A row counts only when it lies wholly inside the panel, edges included. In a panel from 100 to
// 540, a row 50 high fits at 490 but not at 490.5, since the position is compared before rounding.
bool SettingsUI::row_fits(int row) const {
    const double y = row_y(row);
    const Rect& panel = scroll_panel.rect;
    return panel.y <= y && y <= panel.bottom() - row_height(row);
}

// Turns the current scroll offset into control rectangles, which serve both drawing and hit tests.
// Headings have no rectangle; draw asks row_y for their position.
void SettingsUI::layout_rows() {
    const Rect& panel = scroll_panel.rect;
    const int left = panel.x + layout.scale_value(20, "x");
    const int width = panel.w - layout.scale_value(40, "x");
    for (const ControlRow& c : kControls) {
        // A reference, so the control itself is moved. Its height is left alone because row_height
        // depends on it.
        Rect& r = c.slider ? (this->*c.slider).rect : (this->*c.toggle).rect;
        r.x = left;
        r.y = whole(row_y(c.row));
        r.w = width;
    }
    resolution_btn.rect = Rect{left + layout.scale_value(200, "x"), whole(row_y(RESOLUTION_ROW)),
                               layout.scale_value(200, "x"), layout.scale_value(40, "y")};
}

void SettingsUI::set_resolution_caption() {
    // Compared before assigning, so that an unchanged caption costs no allocation.
    char buf[48];
    // Two ints take at most 11 characters each, so with the separator and the terminator the text
    // stays well below 48 bytes and n never passes the end.
    const int n =
        std::snprintf(buf, sizeof buf, "%d x %d", settings.screen_width, settings.screen_height);
    const std::string_view caption(buf, n > 0 ? std::size_t(n) : 0);
    if (resolution_btn.text != caption) resolution_btn.text.assign(caption);
}

void SettingsUI::draw(SDL_Surface* screen, const FontTable& fonts) {
    auto Y = [&](int v) { return layout.scale_value(v, "y"); };
    auto F = [&](int n) { return layout.get_font_size(n); };

    // The panel's own fill covers its area, so the sky is laid only around it.
    fill_except(screen, Colors::SKY_BLUE, scroll_panel.rect);

    const Font& title_font = default_fonts_.role_or_default(fonts, "title_small", F(64));
    const TextSize ts = text_size(title_font, "游戏设置", Colors::BLACK);
    draw_text(screen, title_font, "游戏设置", Colors::BLACK,
              Point{screen_width / 2 - ts.w / 2, Y(40)});

    const Font& font = default_fonts_.role_or_default(fonts, "button_small", F(24));
    const Rect panel = scroll_panel.rect;
    const int left = panel.x + layout.scale_value(20, "x");

    fill_rect(screen, panel, Colors::LIGHT_BLUE);
    draw_rect(screen, panel, Colors::BLACK, 2);

    // Every row is placed, visible or not; only the rows that fit are drawn and
    // only those take presses until the next frame.
    layout_rows();
    // Recorded from the same scroll offset that layout_rows has just used. If the panel scrolls
    // before the next frame, the record and the rectangles still agree with what is on screen.
    for (int i = 0; i < ROW_COUNT; ++i) drawn_[i] = row_fits(i);
    const Point mouse = pointer_position();
    {
        // The block limits the clip to the rows; the scroll panel's own drawing and the buttons
        // outside it come after the caller's clip is back.
        PanelClip clip(screen, panel);
        for (int i = 0; i < ROW_COUNT; ++i) {
            if (!drawn_[i]) continue;
            switch (kRows[i].kind) {
                case RowKind::Heading:
                    draw_text(screen, font, kRows[i].text, Colors::DARK_BLUE,
                              Point{left, whole(row_y(i))});
                    break;
                case RowKind::Slider:
                    (this->*control_of_row(i)->slider).draw(screen, font);
                    break;
                case RowKind::Switch:
                    (this->*control_of_row(i)->toggle).draw(screen, font);
                    break;
                case RowKind::Button:
                    // The settings are read again on each draw, so a size changed elsewhere also
                    // reaches the caption.
                    set_resolution_caption();
                    resolution_btn.check_hover(mouse);
                    resolution_btn.draw(screen, font);
                    break;
            }
        }
    }
    scroll_panel.draw(screen);

    back_btn.check_hover(mouse);
    apply_btn.check_hover(mouse);
    back_btn.draw(screen, font);
    apply_btn.draw(screen, font);

    const Font& hint_font = default_fonts_.role_or_default(fonts, "small", F(18));
    constexpr std::string_view hint = "注意：分辨率更改将在下次启动游戏时生效";
    const TextSize hs = text_size(hint_font, hint, Colors::RED);
    // The panel ends 60 scaled pixels above the bottom edge and the hint starts at 40, so the two
    // do not overlap.
    draw_text(screen, hint_font, hint, Colors::RED,
              Point{screen_width / 2 - hs.w / 2, screen_height - Y(40)});
}

SettingsChanges SettingsUI::handle_event(const SDL_Event& event) {
    SettingsChanges changes;
    // The panel gets the event first; whatever it takes for itself reaches no button or control.
    if (scroll_panel.handle_event(event)) return changes;

    const bool press = event.type == SDL_MOUSEBUTTONDOWN;
    if (press) {
        // The button number is not looked at.
        const Point p{event.button.x, event.button.y};
        // The resolution button scrolls with the rows, so its rectangle can lie outside the panel,
        // even under Back or Apply. The row_drawn test keeps such a hidden button from taking the
        // press.
        if (row_drawn(RESOLUTION_ROW) && resolution_btn.rect.contains(p)) {
            const int n = static_cast<int>(resolution_options.size());
            // Steps through the list and wraps: from index 5 of six, 6 % 6 gives 0, which is 800 x
            // 600. Adding n also brings a negative index back into range.
            selected_resolution = ((selected_resolution + 1) % n + n) % n;
            const auto [width, height] = resolution_options[selected_resolution];
            settings.screen_width = width;
            settings.screen_height = height;
            set_resolution_caption();
            // Both numbers are stored as int, so the caller has to read them with get_int.
            changes.set("screen_width", width);
            changes.set("screen_height", height);
            return changes;
        }
        // Back and Apply lie outside the panel and are drawn on every frame, so they need no
        // row_drawn test. Returning here keeps the press from reaching the controls below.
        if (back_btn.rect.contains(p)) {
            changes.set("back_clicked", true);
            return changes;
        }
        if (apply_btn.rect.contains(p)) {
            changes.set("apply_clicked", true);
            return changes;
        }
    }

    // Every control sees the event (motion and release always, so a drag in
    // progress follows the pointer and ends); a press only reaches the controls
    // whose rows the player could see in the latest frame.
    for (const ControlRow& c : kControls) {
        if (press && !row_drawn(c.row)) continue;
        if (c.slider) {
            Slider& s = this->*c.slider;
            // A true result means the value is to be taken over, so the setting and the reported
            // change are written together. The loop goes on afterwards, so one event may report
            // several changes.
            if (s.handle_event(event, &scroll_panel)) {
                settings.*c.real_field = s.value;
                changes.set(c.key, s.value);
            }
        } else {
            ToggleSwitch& t = this->*c.toggle;
            if (t.handle_event(event, &scroll_panel)) {
                settings.*c.flag_field = t.state;
                changes.set(c.key, t.state);
            }
        }
    }
    // An empty result tells the caller that the event changed no setting and pressed no button.
    return changes;
}

}  // namespace quillbrook
