// The settings screen's keyboard actions. Each changes the live record and the
// control that shows it, saves the record once, applies the change where it
// must act at once (sound manager, speech facade) and returns the sentence
// that confirms it; the focus ring speaks that sentence.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "a11y/a11y_controller.h"
#include "a11y/settings_focus.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {
namespace {

// Ties a setting's name to its member, so that one slider action and one switch action can serve
// all the fields listed below. The names must equal the attr strings that build_settings_focus
// passes in.
template <typename T>
struct Field {
    std::string_view name;
    T GameSettings::*member;
};

constexpr Field<double> kSliderFields[] = {
    {"music_volume", &GameSettings::music_volume},
    {"sound_volume", &GameSettings::sound_volume},
    {"key_effect_intensity", &GameSettings::key_effect_intensity},
};

constexpr Field<bool> kSwitchFields[] = {
    {"music_enabled", &GameSettings::music_enabled},
    {"sound_enabled", &GameSettings::sound_enabled},
    {"effects_enabled", &GameSettings::effects_enabled},
    {"particle_effects", &GameSettings::particle_effects},
    {"show_tutorial", &GameSettings::show_tutorial},
    {"auto_draw", &GameSettings::auto_draw},
    {"fullscreen", &GameSettings::fullscreen},
};

// The element type of the table decides the field type, so a switch name is not found among the
// sliders. An unknown name throws; both callers look the field up first, so nothing has changed by
// then.
template <typename T, std::size_t N>
T GameSettings::*field_named(const Field<T> (&fields)[N], std::string_view name) {
    for (const Field<T>& f : fields)
        if (f.name == name) return f.member;
    throw std::invalid_argument("no such setting: " + std::string(name));
}

}  // namespace

std::string _pct(double v) {
    // Rounded rather than cut off, because 0.29 * 100 is slightly below 29 in binary and would be
    // read as 28.
    const double percent = std::nearbyint(v * 100.0);
    // Tested before the cast, since converting NaN, infinity or a value beyond int is undefined.
    if (!std::isfinite(percent) || std::abs(percent) > std::numeric_limits<int>::max())
        return "未知";
    return fmt("百分之%d", static_cast<int>(percent));
}

std::string _onoff(bool v) {
    return v ? "开" : "关";
}

std::string A11yController::_adj_slider(Slider& obj, const std::string& attr, int d) {
    double GameSettings::*field = field_named(kSliderFields, attr);
    const double step = d * 0.05;
    // The control's value is the starting point and the record is copied from it. A slider at 0.98
    // with a maximum of 1.0 stops at 1.0 after a step up, and the confirmation is still spoken.
    obj.value = std::max(obj.min_value, std::min(obj.max_value, obj.value + step));
    settings.*field = obj.value;
    if (attr == "music_volume" || attr == "sound_volume") {
        // A failing sound manager must not keep the new volume from being saved.
        try {
            c.audio_manager->update_settings(settings);
        } catch (const std::exception&) {
        }
    }
    c.save_settings();
    return fmt("%s，%s", obj.label.empty() ? attr : obj.label, _pct(obj.value));
}

std::string A11yController::_toggle(ToggleSwitch& obj, const std::string& attr) {
    bool GameSettings::*field = field_named(kSwitchFields, attr);
    // The new state comes from the control, not from the record, which then takes it over; the two
    // agree afterwards even if they differed before.
    obj.state = !obj.state;
    settings.*field = obj.state;
    c.save_settings();
    if (attr == "music_enabled" || attr == "sound_enabled") {
        try {
            c.audio_manager->update_settings(settings);
        } catch (const std::exception&) {
        }
    }
    return fmt("%s，%s", obj.label.empty() ? attr : obj.label, _onoff(obj.state));
}

std::string A11yController::_toggle_a11y() {
    const bool v = !settings.a11y_enabled;
    const std::string confirmation = "语音朗读，" + _onoff(v);
    if (!v) {
        // Silence what is being said and confirm while speech is still on: once
        // muted, the ring's saying of the confirmation is not heard.
        narrator->stop();
        narrator->say(confirmation, true, false);
    }
    // Set before returning, so that on switching speech on the ring's confirmation already passes
    // the mute test in Narrator::_say.
    settings.a11y_enabled = v;
    c.save_settings();
    return confirmation;
}

std::string A11yController::_toggle_board_announce() {
    settings.a11y_announce_board = !settings.a11y_announce_board;
    c.save_settings();
    return "朗读局面变化，" + _onoff(settings.a11y_announce_board);
}

std::string A11yController::_toggle_diag() {
    settings.a11y_diag_log = !settings.a11y_diag_log;
    c.save_settings();
    return "朗读诊断日志，" + _onoff(settings.a11y_diag_log);
}

std::string A11yController::_cycle_backend() {
    std::string msg = speech->cycle_backend(false);
    // Read after the switch, so the record names the backend then in use.
    settings.a11y_speech_backend = speech->backend_name();
    c.save_settings();
    return msg;
}

std::string A11yController::_adj_rate(int d) {
    // At the limit the value stays put but is saved and confirmed again: 10 plus 1 gives
    // "朗读语速，10". The record keeps the new rate even if the backend rejects it.
    const int r = std::clamp(settings.a11y_rate + d, -10, 10);
    settings.a11y_rate = r;
    try {
        speech->set_rate(r);
    } catch (const std::exception&) {
    }
    c.save_settings();
    return fmt("朗读语速，%d", r);
}

std::string A11yController::_adj_volume(int d) {
    // Repeated steps collect small binary errors, such as 0.2 + 0.1 giving slightly more than 0.3;
    // _pct rounds them away in the sentence.
    const double v = std::clamp(settings.a11y_volume + d * 0.1, 0.0, 1.0);
    settings.a11y_volume = v;
    try {
        speech->set_volume(v);
    } catch (const std::exception&) {
    }
    c.save_settings();
    return "朗读音量，" + _pct(v);
}

std::string A11yController::_cycle_resolution() {
    SettingsUI& ui = *c.settings_ui;
    const int n = static_cast<int>(ui.resolution_options.size());
    // Wraps after the last option and also brings a negative index into range: with three options,
    // 2 becomes 0 and -5 becomes 2. The list must not be empty, as n is the divisor.
    ui.selected_resolution = ((ui.selected_resolution + 1) % n + n) % n;
    const auto [w, h] = ui.resolution_options[static_cast<std::size_t>(ui.selected_resolution)];
    settings.screen_width = w;
    settings.screen_height = h;
    ui.resolution_btn.text = fmt("%d x %d", w, h);
    c.save_settings();
    return fmt("分辨率，%d 乘 %d，下次启动生效", w, h);
}

std::string A11yController::_apply_settings() {
    // The controller speaks "设置已应用。" itself; the screen's announcement
    // after the rebuild follows it, and the ring's saying of the same sentence
    // is dropped as a repeat.
    _announce_after_confirmation([this] { c.apply_settings(); });
    return "设置已应用。";
}

std::string A11yController::_back_to_menu() {
    // The change is passed along as a callable, as in _apply_settings; the about, achievements and
    // end screens assign c.state first and pass none.
    _announce_after_confirmation([this] { c._set_state(GameState::MENU); });
    return "返回主菜单。";
}

}  // namespace quillbrook
