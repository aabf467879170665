#include "base/message.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillbrook {
namespace {

TEST(FormatReal, ShortestRoundTripWithFractionOrExponent) {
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
    EXPECT_EQ(fmt("missing %s and %s", "one"), "missing one and %s");
    EXPECT_EQ(fmt("%s", Json::parse(R"({"a": [true, null, 1.5]})")), "{'a': [True, None, 1.5]}");
}

TEST(FormatMessage, DeepNestingIsCutShort) {
    Json v = 1;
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
    EXPECT_EQ(json_text::dump_line(doc),
              R"({"a": 1, "\u540d": "\u81ea\u52a8", "o": {"x": true}, "e": {}})");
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
