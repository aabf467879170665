/*
 * Expands message templates without ever passing the template itself to printf. format_message
 * walks the template, parse_spec reads each conversion, the next MsgArg renders itself for the
 * conversion letter, and append_padded adds the result. An argument whose kind does not suit the
 * letter falls back to its plain form. MsgArg only refers to the caller's text or JSON, so these
 * must outlive the formatting call.
 */
#include "base/message.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/text.h"

namespace quillbrook {

// The cut is made on the printed form, so a long value may end without its closing quote or
// bracket.
Literal logged_value(const Json& value) { return Literal{text::cut_for_log(json_text::repr(value))}; }

std::string MsgArg::as_str() const {
    switch (kind_) {
        case Kind::Text: return std::string(text_);
        case Kind::Bool: return int_ ? "True" : "False";
        case Kind::Int: return std::to_string(int_);
        case Kind::Real: return json_text::format_real(real_);
        case Kind::JsonValue: return json_text::str(*json_);
        case Kind::Literal: return std::string(text_);
    }
    return {};
}

std::string MsgArg::as_repr() const {
    switch (kind_) {
        case Kind::Text: return json_text::quote(std::string(text_));
        case Kind::JsonValue: return json_text::repr(*json_);
        // Numbers, booleans and Literal read the same in both forms; only text gains quotes, at
        // the top level or inside JSON.
        default: return as_str();
    }
}

std::string MsgArg::as_int() const {
    switch (kind_) {
        case Kind::Real:
            if (std::isfinite(real_)) {
                // Large enough for any finite double: at most 309 digits, a sign and the closing
                // NUL.
                char buf[400];
                // trunc comes first because "%.0f" alone would round: 2.7 prints as 2, not 3.
                std::snprintf(buf, sizeof buf, "%.0f", std::trunc(real_));
                return buf;
            }
            return as_str();
        case Kind::Bool: return int_ ? "1" : "0";
        default: return as_str();
    }
}

namespace {

// One conversion of a template: "%" [ "-" ] [ width ] [ "." precision ] conversion.
struct Spec {
    bool left = false;
    std::size_t width = 0;
    std::optional<int> precision;
    char conversion = 0;
    std::size_t length = 0;  // characters of the template it spans, "%" included
};

// `at` is the index of the "%". "%-6s" gives left, width 6, conversion 's' and length 4. An empty
// result means the text is no conversion, and the caller then prints the "%" as it stands.
std::optional<Spec> parse_spec(std::string_view tmpl, std::size_t at) {
    Spec spec;
    std::size_t i = at + 1;
    if (i < tmpl.size() && tmpl[i] == '-') {
        spec.left = true;
        ++i;
    }
    // Widths and precisions of more than three digits are no template of ours.
    const auto number = [&](std::size_t& value) {
        // Stops after three digits, so a fourth lands where the conversion letter is expected and
        // the whole is refused: "%1000d" reads 100, then meets '0'.
        const std::size_t start = i;
        while (i < tmpl.size() && i - start < 3 && tmpl[i] >= '0' && tmpl[i] <= '9')
            value = value * 10 + static_cast<std::size_t>(tmpl[i++] - '0');
        return i > start;
    };
    // The result is ignored since a width is optional and stays 0 without digits. After a "."
    // digits are required, so "%.f" is refused.
    number(spec.width);
    if (i < tmpl.size() && tmpl[i] == '.') {
        ++i;
        std::size_t precision = 0;
        if (!number(precision)) return std::nullopt;
        spec.precision = static_cast<int>(precision);
    }
    if (i >= tmpl.size()) return std::nullopt;
    spec.conversion = tmpl[i];
    if (spec.conversion != 's' && spec.conversion != 'r' && spec.conversion != 'd' &&
        spec.conversion != 'f')
        return std::nullopt;
    spec.length = i + 1 - at;
    return spec;
}

// Padded with blanks to the width, counted in characters.
void append_padded(std::string& out, const std::string& value, const Spec& spec) {
    // The optional is true even when it holds position 0. Valid text is counted in code points, so
    // "é", two bytes, gets five blanks at width 6; invalid text is counted in bytes.
    const std::size_t chars = text::find_invalid_utf8(value) ? value.size()
                                                             : text::code_point_count(value);
    const std::size_t fill = spec.width > chars ? spec.width - chars : 0;
    if (!spec.left) out.append(fill, ' ');
    out += value;
    if (spec.left) out.append(fill, ' ');
}

}  // namespace

std::string MsgArg::as_fixed(int precision) const {
    double value = 0;
    switch (kind_) {
        case Kind::Real: value = real_; break;
        case Kind::Int:
        case Kind::Bool: value = static_cast<double>(int_); break;
        default: return as_str();
    }
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", precision, value);
    return buf;
}

std::string format_message(std::string_view tmpl, std::initializer_list<MsgArg> args) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    // Advances only when a conversion is filled, so "%%" and refused specifiers use up no
    // argument; surplus arguments are ignored.
    auto next = args.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        if (c != '%' || i + 1 >= tmpl.size()) {
            out += c;
            continue;
        }
        if (tmpl[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const std::optional<Spec> spec = parse_spec(tmpl, i);
        if (!spec || next == args.end()) {
            // Only the "%" is copied here; later passes copy the rest of the specifier as ordinary
            // text.
            out += c;
            continue;
        }
        std::string value;
        switch (spec->conversion) {
            case 's': value = next->as_str(); break;
            case 'r': value = next->as_repr(); break;
            case 'd': value = next->as_int(); break;
            // Reached for 'f' alone, as parse_spec lets only s, r, d and f through. Six decimals
            // is printf's own default.
            default: value = next->as_fixed(spec->precision.value_or(6)); break;
        }
        append_padded(out, value, *spec);
        ++next;
        // One less than the length because the loop adds the last step: "%-6s" moves i by 3, then
        // 1.
        i += spec->length - 1;
    }
    return out;
}

}  // namespace quillbrook
