/*
 * Turns JSON values into text and text back into values. Writing has two families: dump_into
 * produces JSON, indented or on one line, while print_into produces a Python-style literal with
 * None, True and quoted strings; both recurse through containers and share format_real for finite
 * numbers. Reading goes through parse, which swaps non-finite numbers for marker strings, hands
 * the text to nlohmann and then walks the result to put the doubles back. The swap also limits
 * nesting, so it has to run before the parser and before the recursive walk.
 */
#include "base/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace quillbrook::json_text {
namespace {

// Deepest level print_into still writes out, the root being level 0. Whatever sits at level 65, a
// plain number included, appears as "...", which bounds the recursion for values that did not come
// through parse.
constexpr int kPrintDepth = 64;

void append_string(std::string& out, const std::string& s, bool ensure_ascii) {
    out += '"';
    std::size_t i = 0;
    const bool valid = !text::find_invalid_utf8(s);
    while (i < s.size()) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80 || !valid) {
            ++i;
            switch (byte) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (byte < 0x20 || (ensure_ascii && byte >= 0x80)) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", byte);
                        out += buf;
                    } else {
                        out += static_cast<char>(byte);
                    }
            }
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = text::next_code_point(s, i);
        if (!ensure_ascii) {
            out.append(s, start, i - start);
        } else {
            char buf[16];
            // JSON escapes hold four hex digits, so code points past U+FFFF need a surrogate pair.
            // For U+1F600 the offset v is 0xF600; its upper bits 0x3D give d83d and its lower ten
            // bits 0x200 give de00.
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + (unsigned)(v >> 10),
                              0xDC00 + (unsigned)(v & 0x3FF));
            } else {
                std::snprintf(buf, sizeof buf, "\\u%04x", (unsigned)cp);
            }
            out += buf;
        }
    }
    out += '"';
}

void append_scalar(std::string& out, const Json& v, bool ensure_ascii) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        // Kept apart from the signed case because values above the int64 maximum would come out
        // negative if read as signed.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // JSON has no spelling for these; Python's writer uses the same words.
            if (std::isnan(d)) out += "NaN";
            else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
            else out += format_real(d);
            break;
        }
        case Json::value_t::string: append_string(out, v.get_ref<const std::string&>(), ensure_ascii); break;
        // Value kinds with no JSON spelling, such as nlohmann's binary type, are written as null
        // so that the output stays parseable.
        default: out += "null"; break;
    }
}

// Appends one value and recurses into containers, with level counting the containers around it. An
// indent of 0 switches line breaks off altogether, so item_sep must then carry its own blank; with
// an indent the break follows the separator and a blank would be left trailing.
void dump_into(std::string& out, const Json& v, int indent, int level, bool ensure_ascii,
               const char* item_sep) {
    const bool is_obj = v.is_object();
    if (!is_obj && !v.is_array()) {
        append_scalar(out, v, ensure_ascii);
        return;
    }
    // Handled before the opening bracket is written, otherwise an empty container in indented
    // output would be split over two lines.
    if (v.empty()) {
        out += is_obj ? "{}" : "[]";
        return;
    }
    out += is_obj ? '{' : '[';
    bool first = true;
    auto newline = [&](int lvl) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * lvl), ' ');
    };
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += item_sep;
        first = false;
        if (indent > 0) newline(level + 1);
        if (is_obj) {
            append_string(out, it.key(), ensure_ascii);
            out += ": ";
        }
        dump_into(out, *it, indent, level + 1, ensure_ascii, item_sep);
    }
    // Uses the container's own level, not level + 1, so the closing bracket lines up with the line
    // that opened it.
    if (indent > 0) newline(level);
    out += is_obj ? '}' : ']';
}

// Appends the literal form of one value. The flag top_bare affects only a string passed at the
// top: the recursive calls hand down false, so strings inside containers are quoted either way.
void print_into(std::string& out, const Json& v, bool top_bare, int depth) {
    if (depth > kPrintDepth) {
        out += "...";
        return;
    }
    switch (v.type()) {
        case Json::value_t::null: out += "None"; return;
        case Json::value_t::boolean: out += v.get<bool>() ? "True" : "False"; return;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Json::value_t::number_float: out += format_real(v.get<double>()); return;
        case Json::value_t::string:
            out += top_bare ? v.get_ref<const std::string&>() : quote(v.get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                print_into(out, e, false, depth + 1);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                out += quote(it.key());
                out += ": ";
                print_into(out, *it, false, depth + 1);
            }
            out += '}';
            return;
        }
        default: out += "None"; return;
    }
}

// The shortest digits that read back as the same double, in scientific form.
std::string shortest_scientific(double value) {
    char buf[64];
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return std::string(buf, res.ptr);
#else
    // The browser build's C++ library has no floating-point to_chars: the
    // fewest digits that read back the same are the same digits.
    for (int precision = 0; precision < 17; ++precision) {
        // The precision counts digits after the point, so the loop tries 1 to 17 significant
        // digits and the first match is the shortest. For 0.1 the first try, "1e-01", already
        // reads back equal.
        std::snprintf(buf, sizeof buf, "%.*e", precision, value);
        if (std::strtod(buf, nullptr) == value) return buf;
    }
    std::snprintf(buf, sizeof buf, "%.17e", value);
    return buf;
#endif
}

}  // namespace

// Writes a double with its shortest round-trip digits, in plain notation for decimal exponents
// from -4 to 15 and in scientific notation outside that range. So 0.0001 stays "0.0001" while
// 0.00001 becomes "1e-05", and 1e16 becomes "1e+16".
std::string format_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Zero is settled here because -0.0 compares equal to 0 and only signbit tells them apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const std::string sci = shortest_scientific(value);
    // sci is "[-]d[.ddd]e[+-]XX": split digits and exponent.
    const bool neg = sci[0] == '-';
    const std::size_t epos = sci.find('e');
    std::string mant = sci.substr(neg ? 1 : 0, epos - (neg ? 1 : 0));
    const int exp = std::atoi(sci.c_str() + epos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out = neg ? "-" : "";
    if (exp >= -4 && exp < 16) {
        const int point = exp + 1;  // digits before the decimal point
        if (point <= 0) {
            out += "0.";
            // A value below 1 needs zeros between the point and its digits: 0.00012 has digits
            // "12" and point -3, which gives "0." then "000" then "12".
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            // Digits run out before the point, so zeros fill the gap: 1500 has digits "15" and
            // point 4, giving "1500.0". The trailing ".0" keeps a whole-valued real
            // distinguishable from an integer.
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            // The point falls among the digits: 123.45 has digits "12345" and point 3, so the
            // split is "123" and "45".
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char ebuf[16];
    // The exponent carries a sign and at least two digits; three-digit exponents are written in
    // full, as in "1e+100".
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += ebuf;
    return out;
}

// Indented by four blanks per level, with well-formed non-ASCII text left readable as UTF-8. The
// separator has no blank because a line break follows it.
std::string dump_pretty(const Json& value) {
    std::string out;
    dump_into(out, value, 4, 0, false, ",");
    return out;
}

// Everything on one line and in ASCII: line breaks inside strings are escaped, and so is each byte
// or code point from 0x80 up. An object holding a list reads {"a": [1, 2]}.
std::string dump_line(const Json& value) {
    std::string out;
    dump_into(out, value, 0, 0, true, ", ");
    return out;
}

// A string passed directly comes out quoted and escaped, unlike in str.
std::string repr(const Json& value) {
    std::string out;
    print_into(out, value, false, 0);
    return out;
}

// Differs from repr only for a string passed directly, which is returned as it stands, without
// quotes or escapes. A list holding that string still shows it quoted.
std::string str(const Json& value) {
    std::string out;
    print_into(out, value, true, 0);
    return out;
}

namespace {

// Code points at or above U+0080 that the literal form escapes: controls,
// format characters, separators other than the ASCII blank, surrogates and
// private use. Unassigned code points stand as they are, so the form does not
// depend on the version of a character database.
constexpr std::pair<char32_t, char32_t> kNonPrintable[] = {
    {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
};

// ASCII is decided by the first test, so the table needs entries only from U+0080 on.
bool printable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp != 0x7F;
    for (const auto& [first, last] : kNonPrintable)
        if (cp >= first && cp <= last) return false;
    return true;
}

void append_escape(std::string& out, char32_t cp) {
    char buf[16];
    if (cp <= 0xFF)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp <= 0xFFFF)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    out += buf;
}

}  // namespace

// Prefers single quotes and changes to double quotes only when the text holds a single quote and
// no double quote. Thus it's is wrapped in double quotes with no escape, while text with both
// kinds keeps single quotes and escapes the inner ones.
std::string quote(const std::string& s) {
    const bool use_double = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char q = use_double ? '"' : '\'';
    std::string out(1, q);
    std::size_t i = 0;
    while (i < s.size()) {
        // Bytes that are not well-formed UTF-8 are shown one by one as \xNN.
        const std::string_view rest = std::string_view(s).substr(i);
        // The search runs on the remainder, so its result is an offset from i and has to be added
        // to it. Up to valid_end the text can be decoded by code point.
        const std::size_t valid_end = i + text::find_invalid_utf8(rest).value_or(rest.size());
        while (i < valid_end) {
            const std::size_t start = i;
            const char32_t cp = text::next_code_point(s, i);
            switch (cp) {
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    // Only the quote character in use needs a backslash; the other kind passes
                    // through as ordinary text.
                    if (cp == static_cast<char32_t>(q)) {
                        out += '\\';
                        out += q;
                    } else if (printable(cp)) {
                        out.append(s, start, i - start);
                    } else {
                        append_escape(out, cp);
                    }
            }
        }
        // Stopping short of the end means a malformed byte is next. Consuming just that one byte
        // moves the outer loop forward and lets well-formed text after it be decoded normally
        // again.
        if (i < s.size()) append_escape(out, static_cast<unsigned char>(s[i++]));
    }
    out += q;
    return out;
}

namespace {

// Python's reader, which wrote and read these files first, accepts NaN,
// Infinity and numbers beyond the range of a double (as infinity); nlohmann
// refuses them. They are swapped for marker strings before parsing and back
// into doubles afterwards, so one such value costs only its own field.
const std::string kPosInf = "\x01qb:+inf";
// The markers share their first four characters, which restore_non_finite checks before comparing
// in full; a marker with a different prefix would stay a string after parsing.
const std::string kNegInf = "\x01qb:-inf";
const std::string kNaN = "\x01qb:nan";

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::string marker(const std::string& m) {
    std::string out = "\"\\u0001";
    out.append(m, 1, std::string::npos);
    out += '"';
    return out;
}

// Returns true when something was swapped. Also measures the nesting outside
// strings and refuses more than kMaxDepth levels: the parser then needs no
// per-value callback, and hostile files cost no unbounded stack in later
// recursive walks.
bool swap_non_finite(const std::string& in, std::string& out) {
    bool changed = false;
    bool in_string = false;
    int depth = 0;
    std::size_t i = 0, copied = 0;
    const std::size_t n = in.size();
    auto replace = [&](std::size_t len, const std::string& m) {
        // Copies the untouched text since the last swap, then the marker. In [1, NaN] the token
        // starts at 4, so "[1, " is copied, the marker follows, and both i and copied move to 7.
        out.append(in, copied, i - copied);
        out += marker(m);
        i += len;
        copied = i;
        changed = true;
    };
    while (i < n) {
        const char c = in[i];
        if (in_string) {
            // Steps over the escaped character too, so \" does not end the string. Words such as
            // NaN inside strings are thereby left alone.
            if (c == '\\') i += 2;
            else {
                if (c == '"') in_string = false;
                ++i;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            ++i;
        } else if (c == '[' || c == '{') {
            // Exactly kMaxDepth open containers are accepted; one more throws before the parser
            // sees the text.
            if (++depth > kMaxDepth)
                throw std::runtime_error("JSON nesting deeper than " + std::to_string(kMaxDepth) +
                                         " levels");
            ++i;
        } else if (c == ']' || c == '}') {
            // Only the depth is tracked, not whether brackets match in kind; mismatched ones are
            // left for the parser to refuse.
            --depth;
            ++i;
        } else if (c == '-' && i + 1 < n && in[i + 1] == 'I' &&
                   in.compare(i, 9, "-Infinity") == 0) {
            // Tested before the number branch, which also accepts a leading minus and would take
            // the sign as a token of its own.
            replace(9, kNegInf);
        } else if (c == 'I' && in.compare(i, 8, "Infinity") == 0) {
            replace(8, kPosInf);
        } else if (c == 'N' && in.compare(i, 3, "NaN") == 0) {
            replace(3, kNaN);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // Collects number characters loosely without checking the grammar, which stays the
            // parser's task.
            std::size_t end = i;
            bool exponent = false;
            for (; end < n && is_number_char(in[end]); ++end)
                exponent = exponent || in[end] == 'e' || in[end] == 'E';
            // Beyond a double's range only with an exponent or more than 308 digits.
            if (exponent || end - i > 308) {
                const std::string token = in.substr(i, end - i);
                const double v = std::strtod(token.c_str(), nullptr);
                // Only overflow is swapped: 1e999 reads as infinity and becomes a marker, while
                // 1e5 or a number too small for a double stays in the text.
                if (std::isinf(v)) {
                    replace(end - i, v > 0 ? kPosInf : kNegInf);
                    continue;
                }
            }
            i = end;
        } else {
            ++i;
        }
    }
    // Adds the text after the last swap. When nothing was swapped, out receives nothing and the
    // caller has to use the input itself.
    if (changed) out.append(in, copied, std::string::npos);
    return changed;
}

// Replaces marker strings by their doubles in place, descending through arrays and object values.
// Its recursion is bounded because swap_non_finite has already limited the nesting of the text.
void restore_non_finite(Json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.size() > 4 && s[0] == '\x01' && s.compare(0, 4, kPosInf, 0, 4) == 0) {
            // The reference s points into v, so assigning v ends its use; the else-if chain
            // ensures that no comparison follows an assignment.
            if (s == kPosInf) v = std::numeric_limits<double>::infinity();
            else if (s == kNegInf) v = -std::numeric_limits<double>::infinity();
            else if (s == kNaN) v = std::numeric_limits<double>::quiet_NaN();
        }
    } else if (v.is_structured()) {
        for (auto& e : v) restore_non_finite(e);
    }
}

}  // namespace

// Checks for NUL bytes, swaps, parses and restores, in that order. A NUL byte or too deep nesting
// throws std::runtime_error, while malformed JSON raises nlohmann's own exception.
Json parse(const std::string& text) {
    // nlohmann's reader takes a NUL byte for the end of the input, so whatever
    // follows one would go unread and a damaged file would pass as sound. No
    // JSON text holds a raw NUL (inside strings it must be escaped).
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw std::runtime_error("NUL byte at position " + std::to_string(nul) +
                                 ": not a JSON text");
    std::string swapped;
    const bool changed = swap_non_finite(text, swapped);
    // Parses the original text when nothing was swapped, since swapped is then empty; the
    // restoring walk is skipped as well.
    Json value = Json::parse(changed ? swapped : text);
    if (changed) restore_non_finite(value);
    return value;
}

}  // namespace quillbrook::json_text
