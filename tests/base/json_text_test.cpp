/*
 * Exercises `parse` where it departs from strict JSON or guards against bad input. It accepts NaN
 * and the infinities as bare words, turns numbers too large for a double into infinity, and
 * refuses nesting deeper than `kMaxDepth`, anything after the first value, and raw NUL bytes.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace quillbrook::json_text {
namespace {

// Values beyond JSON that the files of the first version could hold.
TEST(JsonText, NonFiniteNumbersAndNumbersBeyondADouble) {
    // 400 nines exceed the largest double, about 1.8e308, and become infinite, while the 308 nines
    // further on still fit and must stay finite.
    const std::string huge(400, '9');
    const Json v =
        parse("[" + huge + ", -" + huge + ", 1e999, -1E999, 1e308, NaN, -Infinity, Infinity, " +
              std::string(308, '9') + ", \"NaN\", -5, \"-Infinity\"]");
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].get<double>(), HUGE_VAL);
    EXPECT_EQ(v[1].get<double>(), -HUGE_VAL);
    EXPECT_EQ(v[2].get<double>(), HUGE_VAL);
    EXPECT_EQ(v[3].get<double>(), -HUGE_VAL);
    EXPECT_EQ(v[4].get<double>(), 1e308);
    EXPECT_TRUE(std::isnan(v[5].get<double>()));
    EXPECT_EQ(v[6].get<double>(), -HUGE_VAL);
    EXPECT_EQ(v[7].get<double>(), HUGE_VAL);
    EXPECT_TRUE(std::isfinite(v[8].get<double>()));
    EXPECT_EQ(v[9], "NaN") << "text stays text";
    EXPECT_EQ(v[10], -5);
    EXPECT_EQ(v[11], "-Infinity");
    EXPECT_THROW(parse("[-Inf]"), std::exception);
}

TEST(JsonText, NestingIsBounded) {
    const auto nested = [](int levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    EXPECT_NO_THROW(parse(nested(kMaxDepth)));
    EXPECT_THROW(parse(nested(kMaxDepth + 1)), std::runtime_error);
    EXPECT_THROW(parse(std::string(100000, '{')), std::runtime_error);
    // Brackets inside text do not count.
    EXPECT_EQ(parse("[\"" + std::string(1000, '[') + "\"]")[0].get<std::string>().size(), 1000u);
}

TEST(JsonText, TheWholeTextIsParsed) {
    // Treating the input as a C string would stop at the NUL and accept the complete `{}` before
    // it.
    EXPECT_THROW(parse(std::string("{}") + '\0' + "garbage"), std::runtime_error);
    EXPECT_THROW(parse(std::string("{\"a\": \"x") + '\0' + "\"}"), std::runtime_error);
    EXPECT_EQ(parse("{\"a\": \"\\u0000\"}")["a"], std::string(1, '\0')) << "an escaped NUL is text";
    EXPECT_THROW(parse("{} {}"), std::exception);
}

}  // namespace
}  // namespace quillbrook::json_text
