#pragma once
// printf-style message templates kept verbatim: "%s" prints a value's plain
// form, "%d" a whole number, "%r" a value's literal form (text in single quotes,
// numbers in decimal), "%%" a percent sign. A JSON value is a stored value
// quoted in a message: it prints cut to a few hundred characters (cut_for_log).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace quillbrook {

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

    std::string as_str() const;
    std::string as_repr() const;
    std::string as_int() const;

private:
    enum class Kind { Text, Bool, Int, Real, JsonValue };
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
