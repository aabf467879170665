/*
 * Checks, decodes, encodes and trims UTF-8 text and converts it to and from UTF-16. The decoding
 * helpers assume well-formed input, so trim and utf8_to_utf16 call find_invalid_utf8 before
 * relying on them. Bad input to the strict conversions raises EncodingError, while the lenient one
 * substitutes a replacement character. Positions and lengths are in bytes unless a function counts
 * characters or UTF-16 units.
 */
#include "base/text.h"

namespace quillbrook::text {
namespace {

// Unicode's white space plus the ASCII separators 0x1C to 0x1F. The zero-width space U+200B is not
// included, as the range ends at U+200A.
bool is_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
        case 0x1F: case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Length of the UTF-8 sequence that ends at s[end-1], or 0 when it is not a
// complete sequence. s is valid UTF-8 when this is used.
std::size_t last_sequence_length(std::string_view s, std::size_t end) {
    std::size_t start = end;
    while (start > 0) {
        --start;
        // Walks back over continuation bytes to the first byte of another kind. For "é" (C3 A9) it
        // passes A9, stops at C3 and returns 2.
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    return end - start;
}

}  // namespace

std::optional<std::size_t> find_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xF8 up, can start no
            // sequence.
            return i;
        }
        // Cut off by the end of the text. As with the other failures, the position returned is the
        // start of the sequence, not the byte that broke it.
        if (i + len > n) return i;
        // Keeps the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t cp = c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, values past the last code point, and surrogates, which belong to
        // UTF-16 only. C0 AF would decode to 0x2F, below 0x80, and is refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += len;
    }
    return std::nullopt;
}

// Needs i < s.size() and leaves i at the next sequence. E2 82 AC starts as 2, becomes 0x82, then
// 0x20AC, and i moves by 3.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    // Keeps a sequence cut off by the end from being read past it.
    if (i + len > s.size()) len = s.size() - i;
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

std::size_t code_point_count(std::string_view s) {
    std::size_t count = 0;
    // Adds one for each byte that is not a continuation byte, so the count equals the characters
    // only in valid text.
    for (unsigned char c : s) count += (c & 0xC0) != 0x80;
    return count;
}

// The inverse of next_code_point: 0x20AC becomes E2 82 AC. The value is not checked here;
// decode_utf16 deals with surrogates before calling.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string_view trim(std::string_view s) {
    // Invalid UTF-8 is only trimmed of ASCII white space: never split a sequence.
    const bool valid = !find_invalid_utf8(s);
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        const char32_t cp = valid ? next_code_point(s, next)
                                  : static_cast<unsigned char>(s[next++]);
        // In invalid text single bytes are tested, and 0x85 or 0xA0 would pass as white space
        // although they may be the tail of a character, such as "à" (C3 A0). The second condition
        // stops at any such byte.
        if (!is_space(cp) || (!valid && cp >= 0x80)) break;
        begin = next;
    }
    std::size_t end = s.size();
    // Stopping at `begin` makes all-blank text give an empty view. The result points into s and
    // lives no longer than its buffer.
    while (end > begin) {
        const std::size_t len = valid ? last_sequence_length(s, end) : 1;
        std::size_t at = end - len;
        const char32_t cp = valid ? next_code_point(s, at) : static_cast<unsigned char>(s[at]);
        if (!is_space(cp) || (!valid && cp >= 0x80)) break;
        end -= len;
    }
    return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte characters lie outside A to Z, so UTF-8 passes through unharmed, and the
    // locale plays no part.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// substr shortens itself for text under three bytes, which then simply compares unequal.
bool starts_with_bom(std::string_view s) { return s.substr(0, 3) == "\xEF\xBB\xBF"; }

std::string cut_for_log(std::string_view s, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Every byte but a continuation byte (10xxxxxx) starts a character.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // Compares the count before this character. With a limit of 3, "abc" returns whole, while
        // in "abcd" the 'd' finds 3 and the cut falls before it. As i is at the start of a
        // character, none is split.
        if (chars++ == max_chars) {
            std::string out(s.substr(0, i));
            out += "…（已截断，共 " + std::to_string(s.size()) + " 字节）";
            return out;
        }
    }
    return std::string(s);
}

std::u16string utf8_to_utf16(std::string_view s) {
    if (const auto bad = find_invalid_utf8(s)) {
        throw EncodingError("invalid UTF-8 at byte " + std::to_string(*bad));
    }
    std::u16string out;
    // Enough in every case: one to three bytes give one unit, and four bytes give two.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = next_code_point(s, i);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Above the basic plane the value less 0x10000 is split into two ten-bit halves:
            // U+1F600 leaves 0xF600, giving D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::u16string utf8_to_utf16_arg(std::string_view s) {
    // A NUL is valid UTF-8, so utf8_to_utf16 alone would let it through; a receiver of
    // NUL-terminated text would stop there and lose the rest.
    if (const auto nul = s.find('\0'); nul != std::string_view::npos) {
        throw EncodingError("embedded NUL at byte " + std::to_string(nul));
    }
    return utf8_to_utf16(s);
}

namespace {

// Shared by both directions of UTF-16 decoding; `lenient` replaces what
// `strict` would reject.
std::string decode_utf16(std::u16string_view s, bool lenient) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // Joins the two halves again: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra ++i steps over the second unit.
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A high surrogate without its partner, or a low one on its own. Only this unit is
            // used up, so the next is decoded normally.
            if (!lenient) {
                throw EncodingError("unpaired UTF-16 surrogate at unit " + std::to_string(i));
            }
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view s) {
    return decode_utf16(s, false);
}

std::string utf16_to_utf8_lenient(std::u16string_view s) {
    return decode_utf16(s, true);
}

}  // namespace quillbrook::text
