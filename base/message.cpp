#include "base/message.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"

namespace quillbrook {

std::string MsgArg::as_str() const {
    switch (kind_) {
        case Kind::Text: return std::string(text_);
        case Kind::Bool: return int_ ? "True" : "False";
        case Kind::Int: return std::to_string(int_);
        case Kind::Real: return json_text::format_real(real_);
        case Kind::JsonValue:
            return text::cut_for_log(json_text::str(*json_));
    }
    return {};
}

std::string MsgArg::as_repr() const {
    switch (kind_) {
        case Kind::Text: return json_text::quote(std::string(text_));
        case Kind::JsonValue:
            return text::cut_for_log(json_text::repr(*json_));
        default: return as_str();
    }
}

std::string MsgArg::as_int() const {
    switch (kind_) {
        case Kind::Real:
            if (std::isfinite(real_)) {
                char buf[400];
                std::snprintf(buf, sizeof buf, "%.0f", std::trunc(real_));
                return buf;
            }
            return as_str();
        case Kind::Bool: return int_ ? "1" : "0";
        default: return as_str();
    }
}

std::string format_message(std::string_view tmpl, std::initializer_list<MsgArg> args) {
    std::string out;
    out.reserve(tmpl.size() + 16);
    auto next = args.begin();
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        if (c != '%' || i + 1 >= tmpl.size()) {
            out += c;
            continue;
        }
        const char spec = tmpl[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
            continue;
        }
        if ((spec == 's' || spec == 'r' || spec == 'd') && next != args.end()) {
            out += spec == 's' ? next->as_str() : spec == 'r' ? next->as_repr() : next->as_int();
            ++next;
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace quillbrook
