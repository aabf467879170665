// The settings screen by keyboard: its focus list in five groups, its keys,
// paging between the groups and scrolling the focused control into view.
#include "a11y/settings_focus.h"

#include <algorithm>
#include <set>

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {

// Moves the panel by the smallest amount that brings r inside the margins. With a visible band
// from 110 to 490, a control starting at 80 lowers the offset by 30 and one ending at 520 raises
// it by 30, within 0 and max_scroll. r must be placed for the current offset. If it sticks out at
// both ends, the top wins.
void scroll_into_view(ScrollPanel& panel, const Rect& r) {
    const int top = panel.rect.y + kSettingsScrollMargin;
    const int bottom = panel.rect.bottom() - kSettingsScrollMargin;
    if (r.y < top)
        panel.scroll_y = std::max(0.0, panel.scroll_y - (top - r.y));
    else if (r.bottom() > bottom)
        panel.scroll_y =
            std::min(static_cast<double>(panel.max_scroll), panel.scroll_y + (r.bottom() - bottom));
    // The new offset stands even if the scrollbar cannot be updated.
    try {
        panel.update_scrollbar();
    } catch (const std::exception&) {
    }
}

// The order of the push_back calls is the order in which Up and Down walk the list, and group
// numbers 0 to 4 are the stops for paging. The small factories below fill in what entries of one
// kind share; values and rectangles are read through callbacks, so they stay current without
// another build.
void A11yController::build_settings_focus() {
    // The lambdas that capture s by reference outlive this call. That works because s is bound to
    // the settings object itself and not to a local copy, so that object must live as long as the
    // list.
    GameSettings& s = settings;
    // Controls are reached through the screen the controller holds at the time
    // of use: a rebuild of the screens replaces it.
    const auto slider = [this](std::string key, std::string label, Slider SettingsUI::*control,
                               std::string attr, int group) {
        // The control is named by a pointer to member, since a plain reference would dangle after
        // the screen is replaced. In *c.settings_ui.*control the left star binds first: the screen
        // is dereferenced, then its member is selected.
        return FocusEntry{.key = std::move(key),
                          .label = std::move(label),
                          .kind = "slider",
                          .get_rect = [this, control]() -> std::optional<Rect> {
                              return (*c.settings_ui.*control).rect;
                          },
                          .get_value = [this, control]() -> std::optional<std::string> {
                              return _pct((*c.settings_ui.*control).value);
                          },
                          .on_adjust = [this, control, attr](int d) -> std::optional<std::string> {
                              return _adj_slider(*c.settings_ui.*control, attr, d);
                          },
                          .group = group};
    };
    const auto toggle = [this](std::string key, std::string label,
                               ToggleSwitch SettingsUI::*control, std::string attr, int group) {
        // Has on_enter but no on_adjust: a switch is flipped with the confirm keys, and a slider
        // is moved with Left and Right.
        return FocusEntry{.key = std::move(key),
                          .label = std::move(label),
                          .kind = "toggle",
                          .get_rect = [this, control]() -> std::optional<Rect> {
                              return (*c.settings_ui.*control).rect;
                          },
                          .get_value = [this, control]() -> std::optional<std::string> {
                              return _onoff((*c.settings_ui.*control).state);
                          },
                          .on_enter = [this, control, attr]() -> std::optional<std::string> {
                              return _toggle(*c.settings_ui.*control, attr);
                          },
                          .group = group};
    };
    const auto heading = [](std::string key, std::string label, int group) {
        // Without rectangle, value or action: a heading is a stop for reading, and _page takes the
        // group's title from it.
        return FocusEntry{
            .key = std::move(key), .label = std::move(label), .kind = "heading", .group = group};
    };
    const auto button_rect = [this](Button SettingsUI::*button) {
        // The returned lambda holds this and the member pointer by value, so it stays usable after
        // button_rect itself has gone.
        return [this, button]() -> std::optional<Rect> { return (*c.settings_ui.*button).rect; };
    };
    // An accessibility setting: no control on the screen, so no rectangle.
    const auto setting = [](std::string key, std::string label, std::string kind,
                            std::function<std::optional<std::string>()> value, int group) {
        // Carries no action yet; the caller adds on_enter or on_adjust before moving the entry
        // into the list.
        return FocusEntry{.key = std::move(key),
                          .label = std::move(label),
                          .kind = std::move(kind),
                          .get_value = std::move(value),
                          .group = group};
    };

    std::vector<FocusEntry> entries;
    entries.push_back(heading("set:h1", "音频设置", 0));
    entries.push_back(
        slider("set:music_vol", "音乐音量", &SettingsUI::music_slider, "music_volume", 0));
    entries.push_back(
        slider("set:sound_vol", "音效音量", &SettingsUI::sound_slider, "sound_volume", 0));
    entries.push_back(
        toggle("set:music", "启用音乐", &SettingsUI::music_switch, "music_enabled", 0));
    entries.push_back(
        toggle("set:sound", "启用音效", &SettingsUI::sound_switch, "sound_enabled", 0));

    entries.push_back(heading("set:h2", "特效设置", 1));
    entries.push_back(
        toggle("set:effects", "启用特效", &SettingsUI::effects_switch, "effects_enabled", 1));
    entries.push_back(
        toggle("set:particles", "粒子效果", &SettingsUI::particles_switch, "particle_effects", 1));
    entries.push_back(slider("set:key_fx", "KEY特效强度", &SettingsUI::key_effect_slider,
                             "key_effect_intensity", 1));
    // A second heading within group 1: paging announces the group by its first heading, "特效设置",
    // and this one is reached with Up and Down.
    entries.push_back(heading("set:h3", "游戏设置", 1));
    entries.push_back(
        toggle("set:tutorial", "显示教程", &SettingsUI::tutorial_switch, "show_tutorial", 1));

    // The position in this label is fixed text and has to be changed by hand when groups are added
    // or moved. _page cuts it off at the first comma and counts for itself.
    entries.push_back(heading("set:h4", "无障碍设置，第 3 组，共 5 组", 2));
    FocusEntry a11y = setting(
        "set:a11y", "语音朗读", "toggle", [&s] { return _onoff(s.a11y_enabled); }, 2);
    a11y.on_enter = [this]() -> std::optional<std::string> { return _toggle_a11y(); };
    entries.push_back(std::move(a11y));
    FocusEntry backend = setting(
        "set:backend", "语音后端，当前", "button",
        [this]() -> std::optional<std::string> { return speech->backend_name(); }, 2);
    backend.on_enter = [this]() -> std::optional<std::string> { return _cycle_backend(); };
    entries.push_back(std::move(backend));
    FocusEntry rate = setting(
        "set:rate", "朗读语速，仅 SAPI 生效", "slider",
        [&s]() -> std::optional<std::string> {
            // Always signed, "+0" too.
            return fmt("%s%d", s.a11y_rate >= 0 ? "+" : "", s.a11y_rate);
        },
        2);
    rate.on_adjust = [this](int d) -> std::optional<std::string> { return _adj_rate(d); };
    entries.push_back(std::move(rate));
    FocusEntry volume = setting(
        "set:volume", "朗读音量，仅 SAPI 生效", "slider",
        [&s]() -> std::optional<std::string> { return _pct(s.a11y_volume); }, 2);
    volume.on_adjust = [this](int d) -> std::optional<std::string> { return _adj_volume(d); };
    entries.push_back(std::move(volume));
    FocusEntry board = setting(
        "set:board_state", "朗读局面变化", "toggle",
        [&s]() -> std::optional<std::string> { return _onoff(s.a11y_announce_board); }, 2);
    board.on_enter = [this]() -> std::optional<std::string> { return _toggle_board_announce(); };
    entries.push_back(std::move(board));
    FocusEntry diag = setting(
        "set:diag", "朗读诊断日志", "toggle",
        [&s]() -> std::optional<std::string> { return _onoff(s.a11y_diag_log); }, 2);
    diag.on_enter = [this]() -> std::optional<std::string> { return _toggle_diag(); };
    entries.push_back(std::move(diag));

    entries.push_back(heading("set:h5", "分辨率，第 4 组，共 5 组", 3));
    entries.push_back(FocusEntry{
        .key = "set:res",
        .label = "分辨率",
        .kind = "button",
        .get_rect = button_rect(&SettingsUI::resolution_btn),
        .get_value = [&s]() -> std::optional<std::string> {
            // Read from the record, which _cycle_resolution updates together with the button's
            // text.
            return fmt("%d x %d", s.screen_width, s.screen_height);
        },
        .on_enter = [this]() -> std::optional<std::string> { return _cycle_resolution(); },
        .group = 3});
    entries.push_back(
        toggle("set:fullscreen", "全屏模式", &SettingsUI::fullscreen_switch, "fullscreen", 3));

    entries.push_back(heading("set:h6", "操作，第 5 组，共 5 组", 4));
    entries.push_back(
        FocusEntry{.key = "set:apply",
                   .label = "应用设置",
                   .kind = "button",
                   .get_rect = button_rect(&SettingsUI::apply_btn),
                   .on_enter = [this]() -> std::optional<std::string> { return _apply_settings(); },
                   .group = 4});
    entries.push_back(
        FocusEntry{.key = "set:back",
                   .label = "返回主菜单",
                   .kind = "button",
                   .get_rect = button_rect(&SettingsUI::back_btn),
                   .on_enter = [this]() -> std::optional<std::string> { return _back_to_menu(); },
                   .group = 4});
    // Called last, as the entries are moved out here and the local list is not usable afterwards.
    _install(std::move(entries));
}

bool A11yController::key_settings(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    bool scroll = true;
    if (A11yKeys::in(A11yKeys::NAV_UP, key)) {
        focus->move(-1);
    } else if (A11yKeys::in(A11yKeys::NAV_DOWN, key)) {
        focus->move(1);
    } else if (A11yKeys::in(A11yKeys::NAV_LEFT, key)) {
        focus->adjust(-1);
        // Adjusting changes the value and not the focused entry, so there is nothing new to bring
        // into view.
        scroll = false;
    } else if (A11yKeys::in(A11yKeys::NAV_RIGHT, key)) {
        focus->adjust(1);
        scroll = false;
    } else if (A11yKeys::in(A11yKeys::CONFIRM, key)) {
        // May replace the screen objects or leave the screen, so no reference to them is held
        // across this call; the scrolling below fetches the screen again.
        focus->activate();
    } else if (key == SDLK_HOME) {
        focus->jump("home");
    } else if (key == SDLK_END) {
        focus->jump("end");
    } else if (key == SDLK_PAGEUP) {
        _page(-1);
    } else if (key == SDLK_PAGEDOWN) {
        _page(1);
    } else {
        return false;
    }
    // Enter on "返回主菜单" has left the screen: its panel is not shown any more.
    if (scroll && c.state == GameState::SETTINGS) _settings_scroll_to_focus();
    return true;
}

void A11yController::_page(int delta) {
    // The focus moves first, and the announcement is then worked out from the entry it landed on.
    focus->next_group(delta);
    const FocusEntry* cur = focus->current();
    if (!cur) return;
    // The set drops duplicates and sorts, so the position is a rank and not the raw number: in
    // groups 0 to 4, group 2 is the third of five. Gaps in the numbering would not disturb the
    // count.
    std::set<int> groups;
    for (const auto& e : focus->entries) groups.insert(e->group);
    const auto at = groups.find(cur->group);
    const int idx =
        at == groups.end() ? 0 : static_cast<int>(std::distance(groups.begin(), at)) + 1;
    std::string title;
    for (const auto& e : focus->entries) {
        if (e->group == cur->group && e->kind == "heading") {
            // "无障碍设置，第 3 组，共 5 组" becomes "无障碍设置", so the position is not spoken twice. Without a
            // comma find returns npos and substr keeps the whole label.
            title = e->label.substr(0, e->label.find("，"));
            break;
        }
    }
    // Interrupts by default, cutting off what is still being spoken. A group without a heading is
    // announced by the text of the focused entry instead.
    narrator->say(fmt("第 %d 组，共 %d 组。%s", idx, static_cast<int>(groups.size()),
                      title.empty() ? cur->spoken_text() : title));
}

void A11yController::_settings_scroll_to_focus() {
    SettingsUI& ui = *c.settings_ui;
    const FocusEntry* cur = focus->current();
    if (!cur) return;
    // Every row placed for the offset in effect, also before the screen's first
    // frame and after a wheel turn in this frame: the step sees true positions.
    ui.layout_rows();
    const std::optional<Rect> r = cur->rect();
    // Headings and the accessibility settings have no rectangle; the panel then stays where it is.
    if (!r) return;
    scroll_into_view(ui.scroll_panel, *r);
}

}  // namespace quillbrook
