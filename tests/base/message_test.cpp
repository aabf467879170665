/*
 * Pins text formatting for messages and JSON. `fmt` fills percent specifiers from its arguments in
 * order, with `%s` giving plain text and `%r` a quoted, escaped literal in Python style; JSON
 * values print that way under both. `format_real` writes numbers, `dump_pretty` and `dump_line`
 * write whole documents, and `parse` is checked for its nesting limit.
 */
#include "base/message.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillbrook {
namespace {

TEST(FormatReal, ShortestRoundTripWithFractionOrExponent) {
    // The fewest digits that read back as the same double: 0.1 + 0.2 needs seventeen, 0.7 only
    // one. Exponents start at 1e16 and below 0.0001, have at least two digits, and whole numbers
    // get `.0` so that they still read as reals.
    const std::pair<double, const char*> cases[] = {
        {0.7, "0.7"},          {1.0, "1.0"},        {0.0, "0.0"},       {-3.5, "-3.5"},
        {1e16, "1e+16"},       {1.5e16, "1.5e+16"}, {1e15, "1000000000000000.0"},
        {1e-5, "1e-05"},       {0.0001, "0.0001"},  {123.456, "123.456"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e+300"},     {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json_text::format_real(value), text) << text;
}

TEST(FormatMessage, KeepsTemplatesAndFillsSpecifiersInOrder) {
    EXPECT_EQ(fmt("设置项 %s 的值 %r 无法解析，使用默认值 %r", "music_volume", Json(nullptr), 0.7),
              "设置项 music_volume 的值 None 无法解析，使用默认值 0.7");
    EXPECT_EQ(fmt("%r|%r|%r|%r", "abc", "it's", Json::array({1, "x"}), true), "'abc'|\"it's\"|[1, 'x']|True");
    EXPECT_EQ(fmt("现在是%d，需要%d。", 7, 8), "现在是7，需要8。");
    EXPECT_EQ(fmt("%d%%", 3.9), "3%");
    EXPECT_EQ(fmt("%s.%d.bak", "/a/b", 1700000000L), "/a/b.1700000000.bak");
    // With too few arguments the remaining specifiers stay in the text and nothing is thrown, so a
    // wrong log call still yields its message.
    EXPECT_EQ(fmt("missing %s and %s", "one"), "missing one and %s");
    EXPECT_EQ(fmt("%s", Json::parse(R"({"a": [true, null, 1.5]})")), "{'a': [True, None, 1.5]}");
}

TEST(FormatMessage, WidthsAndFixedPoint) {
    EXPECT_EQ(fmt("%-6s|", "tolk"), "tolk  |");
    // Two characters take four spaces to reach width 6. Their UTF-8 form is already six bytes, so
    // counting bytes would add none.
    EXPECT_EQ(fmt("%-6s|", "争渡"), "争渡    |") << "padded by characters, not bytes";
    EXPECT_EQ(fmt("%-6s|", "toolong"), "toolong|");
    EXPECT_EQ(fmt("%-13s: %s", "platform", "linux"), "platform     : linux");
    EXPECT_EQ(fmt("%6s|", "ab"), "    ab|");
    EXPECT_EQ(fmt("%.3f ms", 1.25), "1.250 ms");
    EXPECT_EQ(fmt("%.3f", 0.0004), "0.000");
    // 2.0625 is exact in binary, a true tie between 2.062 and 2.063, and the even last digit wins;
    // 2.25 becomes 2.2 the same way.
    EXPECT_EQ(fmt("%.3f", 2.0625), "2.062") << "an exact half goes to the even neighbour";
    EXPECT_EQ(fmt("%.3f", 7), "7.000");
    EXPECT_EQ(fmt("%.3f", std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(fmt("%.3f|%.1f", -1.0 / 3, 2.25), "-0.333|2.2");
    // What is no conversion stays as written.
    EXPECT_EQ(fmt("100%-x %5", 1), "100%-x %5");
    EXPECT_EQ(fmt("%-6s and %.3f"), "%-6s and %.3f");
}

TEST(FormatMessage, LiteralFormEscapesWhatCannotBeSeen) {
    const std::pair<std::string, const char*> cases[] = {
        {"tab\there", R"('tab\there')"},
        {"a\\b\n\r", R"('a\\b\n\r')"},
        {"it's", R"("it's")"},
        {"it's \"q\"", R"('it\'s "q"')"},
        {std::string("nul\0x", 5), R"('nul\x00x')"},
        {"\x7f\x1b", R"('\x7f\x1b')"},
        {"\xc2\x85", R"('\x85')"},                    // NEXT LINE, a control
        {"\xc2\xa0", R"('\xa0')"},                    // no-break space
        {"\xe2\x80\x8b", R"('\u200b')"},             // zero-width space
        {"\xe3\x80\x80", R"('\u3000')"},             // ideographic space
        {"\xf3\xa0\x80\x81", R"('\U000e0001')"},   // language tag
        {"语音，测试。😀", "'语音，测试。😀'"},          // printable, as it is
        {"\xff\xfeok\xe4\xb8", R"('\xff\xfeok\xe4\xb8')"},  // not UTF-8: byte by byte
    };
    for (const auto& [value, literal] : cases) EXPECT_EQ(fmt("%r", value), literal) << literal;
}

TEST(FormatMessage, DeepNestingIsCutShort) {
    Json v = 1;
    // Written out in full, 200 levels would take 401 characters, so a length under 200 proves the
    // cut.
    for (int i = 0; i < 200; ++i) v = Json::array({v});
    const std::string s = fmt("%r", v);
    EXPECT_NE(s.find("..."), std::string::npos);
    EXPECT_LT(s.size(), 200u);
}

TEST(JsonText, PrettyAndSingleLineForms) {
    Json doc = Json::object();
    doc["a"] = 1;
    doc["名"] = "自动";
    doc["o"] = Json::object({{"x", true}});
    doc["e"] = Json::object();
    EXPECT_EQ(json_text::dump_pretty(doc),
              "{\n    \"a\": 1,\n    \"名\": \"自动\",\n    \"o\": {\n        \"x\": true\n    },\n    \"e\": {}\n}");
    // Keys keep insertion order in both forms. This one escapes everything beyond ASCII, while the
    // pretty form leaves it readable.
    EXPECT_EQ(json_text::dump_line(doc),
              R"({"a": 1, "\u540d": "\u81ea\u52a8", "o": {"x": true}, "e": {}})");
    // U+1F600 lies above U+FFFF and needs a surrogate pair: 0xF600 remains after subtracting
    // 0x10000, giving 0xD800 + 0x3D and 0xDC00 + 0x200.
    EXPECT_EQ(json_text::dump_line(Json("😀")), R"("\ud83d\ude00")");
    EXPECT_EQ(json_text::dump_line(Json("a\"b\\\n")), R"("a\"b\\\n")");
}

TEST(JsonText, ParseRefusesHostileNesting) {
    EXPECT_NO_THROW(json_text::parse(std::string(100, '[') + std::string(100, ']')));
    EXPECT_THROW(json_text::parse(std::string(100000, '[') + std::string(100000, ']')), std::exception);
    EXPECT_THROW(json_text::parse("{"), std::exception);
}

}  // namespace
}  // namespace quillbrook
