#pragma once
// JSON as the program stores and prints it. Stored files keep their member
// order, so the project uses nlohmann's ordered_json throughout.
#include <string>

#include <nlohmann/json.hpp>

namespace quillbrook {

using Json = nlohmann::ordered_json;

namespace json_text {

// The shortest decimal text that reads back to the same double, with a fraction
// or an exponent ("0.7", "1.0", "1e+16", "1e-05"); "nan", "inf", "-inf".
std::string format_real(double value);

// The file form: 4-space indent, ": " after keys, non-ASCII as it is, no final
// line end; an empty object or array stays "{}" / "[]".
std::string dump_pretty(const Json& value);

// The browser's single-line form: ", " between members, ": " after keys, every
// character outside ASCII as \uXXXX (two escapes beyond the basic plane).
std::string dump_line(const Json& value);

// Printed forms of a parsed value for messages: `repr` is the literal form (text
// in quotes, None, True, [..], {..}); `str` is the same but bare for text.
// Nesting deeper than a fixed limit prints as "...".
std::string repr(const Json& value);
std::string str(const Json& value);

// Text in single quotes with backslash escapes; double quotes when it holds a
// single quote and no double quote.
std::string quote(const std::string& s);

// Parses the whole text; throws nlohmann's parse_error on malformed input and
// std::runtime_error on a NUL byte anywhere or nesting deeper than kMaxDepth.
Json parse(const std::string& text);
inline constexpr int kMaxDepth = 512;

}  // namespace json_text
}  // namespace quillbrook
