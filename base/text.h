#pragma once
// Small UTF-8 helpers: validation, trimming by Unicode white space, code points,
// and the conversions to and from UTF-16 that the screen-reader libraries take.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::text {

// Position of the first byte that is not part of well-formed UTF-8, or nothing.
std::optional<std::size_t> find_invalid_utf8(std::string_view s);

// Removes Unicode white space (as Python's str.strip does) from both ends.
std::string_view trim(std::string_view s);

// Lower-cases ASCII letters; other bytes stay as they are.
std::string ascii_lower(std::string_view s);

// The parts in order with `sep` between them.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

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

// A text that cannot be converted between UTF-8 and UTF-16.
class EncodingError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// UTF-8 to UTF-16; raises EncodingError naming the byte offset of the first
// ill-formed sequence (overlong forms, surrogates and values past U+10FFFF included).
std::u16string utf8_to_utf16(std::string_view s);

// The same for a zero-terminated wide-string argument of a library call, which
// would silently cut the text at an embedded NUL: that raises EncodingError too.
std::u16string utf8_to_utf16_arg(std::string_view s);

// UTF-16 to UTF-8; raises EncodingError naming the offset of an unpaired surrogate.
std::string utf16_to_utf8(std::u16string_view s);

// UTF-16 to UTF-8 for texts that only label something (a screen reader's name):
// every unpaired surrogate becomes U+FFFD instead of an error.
std::string utf16_to_utf8_lenient(std::u16string_view s);

}  // namespace quillbrook::text
