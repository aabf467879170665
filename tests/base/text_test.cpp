/*
 * Covers the UTF-8 helpers: validation, trimming, lower-casing, conversion to and from UTF-16, and
 * shortening of values for the log. The strict conversions throw `EncodingError` on malformed
 * text, the lenient one substitutes U+FFFD, and trimming and cutting must cope with broken bytes
 * without failing.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quillbrook::text {
namespace {

TEST(Text, Utf8Validation) {
    // The result is the offset where the first bad sequence begins, not where it breaks off: the
    // cut character in the fourth case reports 2, its lead byte. C0 AF is an overlong form and ED
    // A0 80 a surrogate; both are invalid.
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"abc", std::nullopt},     {"自动", std::nullopt},  {"\xff", 0},
        {"ab\xe8\x87", 2},         {"\xc0\xaf", 0},         {"\xed\xa0\x80", 0},
        {"\xf0\x9f\x98\x80", std::nullopt},
    };
    for (const auto& [s, pos] : cases) EXPECT_EQ(find_invalid_utf8(s), pos) << s;
}

TEST(Text, TrimRemovesUnicodeSpaceButNotText) {
    EXPECT_EQ(trim("  Yes \t\n"), "Yes");
    EXPECT_EQ(trim("\u3000开\u3000"), "开");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(" \xff "), "\xff");
    EXPECT_EQ(ascii_lower("TrUe开"), "true开");
}

TEST(Text, Utf16ConversionsBothWays) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"主菜单，开始游戏。", u"主菜单，开始游戏。"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", u"\uFFFF\U0010FFFF"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(utf8_to_utf16(utf8), utf16) << utf8;
        EXPECT_EQ(utf16_to_utf8(utf16), utf8) << utf8;
        EXPECT_EQ(utf16_to_utf8_lenient(utf16), utf8) << utf8;
    }
    // A NUL passes through the general conversion; the `_arg` form refuses one, as the next test
    // shows.
    EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(utf8_to_utf16_arg("开"), u"开");
}

TEST(Text, Utf16ConversionsRejectWhatTheyCannotCarry) {
    const std::pair<std::string, const char*> bad_utf8[] = {
        {"ab\xff", "invalid UTF-8 at byte 2"},
        {"\xc0\xaf", "invalid UTF-8 at byte 0"},
        {"x\xed\xa0\x80", "invalid UTF-8 at byte 1"},
        {"\xf4\x90\x80\x80", "invalid UTF-8 at byte 0"},
        {"开\xe5\xa7", "invalid UTF-8 at byte 3"},
    };
    // `EXPECT_THROW` would check only the type, and the byte offset in the message matters here.
    for (const auto& [s, message] : bad_utf8) {
        try {
            utf8_to_utf16(s);
            ADD_FAILURE() << "accepted " << s;
        } catch (const EncodingError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    try {
        utf8_to_utf16_arg(std::string("开\0", 4));
        ADD_FAILURE() << "accepted an embedded NUL";
    } catch (const EncodingError& e) {
        EXPECT_STREQ(e.what(), "embedded NUL at byte 3");
    }
    // The "b" is joined separately because a hex escape takes every hex digit after it, so
    // `\xDC00b` would be a single escape. In the third string the first unit is alone and the
    // other two form U+10FC00.
    const std::u16string lone[] = {u"a\xD800", std::u16string(1, u'\xDC00') + u"b",
                                   u"\xDBFF\xDBFF\xDC00"};
    const std::string replaced[] = {"a\xef\xbf\xbd",
                                    "\xef\xbf\xbd"
                                    "b",
                                    "\xef\xbf\xbd\xf4\x8f\xb0\x80"};
    for (std::size_t i = 0; i < std::size(lone); ++i) {
        EXPECT_THROW(utf16_to_utf8(lone[i]), EncodingError);
        EXPECT_EQ(utf16_to_utf8_lenient(lone[i]), replaced[i]);
    }
}

TEST(Text, ValuesAreCutForTheLogByCharacters) {
    EXPECT_EQ(cut_for_log("abc", 3), "abc");
    // The limit counts characters but the note reports bytes: four characters of three bytes each
    // give 12 in the next case. Text exactly at the limit is left alone.
    EXPECT_EQ(cut_for_log("abcd", 3), "abc…（已截断，共 4 字节）");
    EXPECT_EQ(cut_for_log("开关开关", 2), "开关…（已截断，共 12 字节）")
        << "never inside a character";
    const std::string broken = std::string("a\xff\x80") + "b";
    EXPECT_EQ(cut_for_log(broken, 1), "a…（已截断，共 4 字节）") << "broken UTF-8 still cut";
    EXPECT_EQ(cut_for_log(std::string(kLogValueChars, 'x')), std::string(kLogValueChars, 'x'));
}

}  // namespace
}  // namespace quillbrook::text
