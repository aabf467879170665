/*
 * Converts the settings record to a JSON object and back, driven by one table of names and member
 * pointers. to_dict copies each listed field out. from_dict starts from a default record and, for
 * each listed name it finds, converts the stored value to the type of that field. The number
 * converters accept loose input, such as digits given as text, and return nothing when no value
 * fits, so the default stays; flags and text fields accept any kind of value.
 */
#include "core/game_settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <variant>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"

namespace quillbrook {
namespace {

using FieldPtr = std::variant<double GameSettings::*, bool GameSettings::*, int GameSettings::*,
                              std::string GameSettings::*>;

// The variant records which of four types the field has, and std::visit selects the matching code.
// A field of a fifth type needs a new alternative here and its own branch in from_dict, where the
// last branch handles doubles.
struct Field {
    const char* name;
    FieldPtr ptr;
};

// Declaration order: also the order of the members of the stored object.
const Field kFields[] = {
    {"music_volume", &GameSettings::music_volume},
    {"sound_volume", &GameSettings::sound_volume},
    {"music_enabled", &GameSettings::music_enabled},
    {"sound_enabled", &GameSettings::sound_enabled},
    {"screen_width", &GameSettings::screen_width},
    {"screen_height", &GameSettings::screen_height},
    {"fullscreen", &GameSettings::fullscreen},
    {"effects_enabled", &GameSettings::effects_enabled},
    {"particle_effects", &GameSettings::particle_effects},
    {"key_effect_intensity", &GameSettings::key_effect_intensity},
    {"show_tutorial", &GameSettings::show_tutorial},
    {"auto_draw", &GameSettings::auto_draw},
    {"a11y_enabled", &GameSettings::a11y_enabled},
    {"a11y_speech_backend", &GameSettings::a11y_speech_backend},
    {"a11y_rate", &GameSettings::a11y_rate},
    {"a11y_volume", &GameSettings::a11y_volume},
    {"a11y_announce_board", &GameSettings::a11y_announce_board},
    {"a11y_diag_log", &GameSettings::a11y_diag_log},
    {"a11y_nav_mode", &GameSettings::a11y_nav_mode},
};

// A decimal floating-point number: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent, white space around.
// "nan" and "inf" are not decimal numbers and are refused.
std::optional<double> parse_decimal(const std::string& raw) {
    const std::string_view s = text::trim(raw);
    // The form is checked by hand because strtod alone would also take hexadecimal, inf and nan,
    // and would stop at trailing text without complaint.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
    }
    // Digits on one side of the point are enough, so 5. and .5 pass, while a lone point or sign is
    // refused.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // Anything left over refuses the whole text, so 12px is not read as 12.
    if (i != s.size()) return std::nullopt;
    // strtod needs a terminated string, which a view does not guarantee.
    const std::string number(s);
    const double value = std::strtod(number.c_str(), nullptr);
    // Too large to be held as a real.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Flags count as 1 or 0; null, arrays and objects have no numeric reading and give nothing.
std::optional<double> to_real(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            // A stored infinity or NaN could never be written back as JSON.
            const double d = v.get<double>();
            if (!std::isfinite(d)) return std::nullopt;
            return d;
        }
        case Json::value_t::string: return parse_decimal(v.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

// Fractions are cut toward zero, so 12.9 gives 12 and -0.5 gives 0, whether stored as a number or
// as text. Values outside the range of int are refused, not clamped.
std::optional<int> to_int(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Signed integers are compared exactly in 64 bits; unsigned ones, which is_number_integer also
    // reports, go through to_real.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        const auto i = v.get<std::int64_t>();
        if (i < INT_MIN || i > INT_MAX) return std::nullopt;
        return static_cast<int>(i);
    }
    const auto real = to_real(v);
    if (!real) return std::nullopt;
    const double t = std::trunc(*real);
    // Tested before the cast, because converting a double that does not fit an int is undefined.
    if (t < static_cast<double>(INT_MIN) || t > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(t);
}

// Numbers are true unless zero and containers unless empty, so null, 0 and an empty array are all
// false.
bool truthiness(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        default: return true;
    }
}

// Text is matched against a fixed list, ignoring ASCII case and outer white space. The text 2 is
// therefore false although the number 2 is true.
bool to_bool(const Json& v) {
    if (!v.is_string()) return truthiness(v);
    const std::string t = text::ascii_lower(text::trim(v.get_ref<const std::string&>()));
    return t == "1" || t == "true" || t == "yes" || t == "on" || t == "开";
}

}  // namespace

// Each value keeps the type of its field, so numbers, flags and text are stored as such and not
// all as strings.
Json GameSettings::to_dict() const {
    Json out = Json::object();
    for (const auto& f : kFields)
        std::visit([&](auto ptr) { out[f.name] = this->*ptr; }, f.ptr);
    return out;
}

GameSettings GameSettings::from_dict(const Json& data) {
    if (!data.is_object()) return GameSettings{};
    try {
        GameSettings result;
        for (const auto& f : kFields) {
            const auto it = data.find(f.name);
            // A missing member keeps its default without a warning, so a document that lacks some
            // fields still loads.
            if (it == data.end()) continue;
            const Json& stored = *it;
            auto bad = [&](const auto& fallback) {
                logging::root().warning(fmt("设置项 %s 的值 %r 无法解析，使用默认值 %r", f.name,
                                            logged_value(stored), fallback));
            };
            std::visit(
                [&](auto ptr) {
                    using T = std::remove_reference_t<decltype(result.*ptr)>;
                    if constexpr (std::is_same_v<T, bool>) {
                        // No fallback is needed, as any value converts. A stored null gives false
                        // even where the default is true.
                        result.*ptr = to_bool(stored);
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        // A value of another kind is kept in text form instead of being refused.
                        result.*ptr = stored.is_string() ? stored.get<std::string>()
                                                         : json_text::str(stored);
                    } else if constexpr (std::is_same_v<T, int>) {
                        // This field of result has not been written yet, so the value passed to
                        // the warning is the default that stays.
                        if (auto v = to_int(stored)) result.*ptr = *v;
                        else bad(result.*ptr);
                    } else {
                        // Only the conversion is tested, not the range: a music_volume of 5 is
                        // kept as 5.
                        if (auto v = to_real(stored)) result.*ptr = *v;
                        else bad(result.*ptr);
                    }
                },
                f.ptr);
        }
        return result;
    } catch (const std::exception& e) {
        logging::root().error(fmt("设置解析失败，使用默认设置: %s", text::cut_for_log(e.what())));
        // Returns a fresh record and not the partly filled result, so a failure never mixes stored
        // values with defaults.
        return GameSettings{};
    }
}

}  // namespace quillbrook
