#pragma once
// Small UTF-8 helpers: validation, trimming by Unicode white space, code points.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::text {

// Position of the first byte that is not part of well-formed UTF-8, or nothing.
std::optional<std::size_t> find_invalid_utf8(std::string_view s);

// Removes Unicode white space (as Python's str.strip does) from both ends.
std::string_view trim(std::string_view s);

// Lower-cases ASCII letters; other bytes stay as they are.
std::string ascii_lower(std::string_view s);

// Decodes one code point at s[i] (s must be valid UTF-8) and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Number of code points of valid UTF-8.
std::size_t code_point_count(std::string_view s);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// "UTF-8 signature": EF BB BF at the start.
bool starts_with_bom(std::string_view s);

// How many characters of one value a log record shows.
inline constexpr std::size_t kLogValueChars = 300;

// A value as a log record shows it: at most `max_chars` characters (code points;
// a stray byte of broken UTF-8 counts with the character before it), followed,
// when anything was cut, by a mark that names the full length in bytes. Stored
// files and items can hold values of any size, and the log is never trimmed.
std::string cut_for_log(std::string_view s, std::size_t max_chars = kLogValueChars);

}  // namespace quillbrook::text
