#include "base/text.h"

#include <gtest/gtest.h>

namespace quillbrook::text {
namespace {

TEST(Text, Utf8Validation) {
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

}  // namespace
}  // namespace quillbrook::text
