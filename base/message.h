#pragma once
// printf-style message templates kept verbatim: "%s" prints a value's plain
// form, "%d" a whole number, "%r" a value's literal form (text in single quotes,
// numbers in decimal), "%.3f" a number with three decimals, "%%" a percent
// sign. A width pads with blanks to that many characters, on the left, or on
// the right after "-" ("%-6s").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace quillbrook {

// A value already in its printed form: "%s" and "%r" both print it as it is.
struct Literal {
    std::string text;
};

// A stored value as a log record quotes it: its literal form, cut to a few
// hundred characters (text::cut_for_log). Stored files and items hold values of
// any size, and the log is never trimmed.
Literal logged_value(const Json& value);

class MsgArg {
public:
    MsgArg(const char* s) : kind_(Kind::Text), text_(s) {}
    MsgArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    MsgArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    MsgArg(bool b) : kind_(Kind::Bool), int_(b) {}
    MsgArg(int i) : kind_(Kind::Int), int_(i) {}
    MsgArg(long i) : kind_(Kind::Int), int_(i) {}
    MsgArg(long long i) : kind_(Kind::Int), int_(i) {}
    MsgArg(unsigned i) : kind_(Kind::Int), int_(i) {}
    MsgArg(unsigned long i) : kind_(Kind::Int), int_(static_cast<std::int64_t>(i)) {}
    MsgArg(double d) : kind_(Kind::Real), real_(d) {}
    MsgArg(const Json& j) : kind_(Kind::JsonValue), json_(&j) {}
    MsgArg(const Literal& l) : kind_(Kind::Literal), text_(l.text) {}

    std::string as_str() const;
    std::string as_repr() const;
    std::string as_int() const;
    // Fixed-point with `precision` decimals; a value that is no number, plainly.
    std::string as_fixed(int precision) const;

private:
    enum class Kind { Text, Bool, Int, Real, JsonValue, Literal };
    Kind kind_;
    std::string_view text_;
    std::int64_t int_ = 0;
    double real_ = 0;
    const Json* json_ = nullptr;
};

// Fills the template with the arguments in order. A specifier without an
// argument is kept as written.
std::string format_message(std::string_view tmpl, std::initializer_list<MsgArg> args);

template <class... Args>
std::string fmt(std::string_view tmpl, const Args&... args) {
    return format_message(tmpl, {MsgArg(args)...});
}

}  // namespace quillbrook
