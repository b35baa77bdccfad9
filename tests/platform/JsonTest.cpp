#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/values/Json.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> keysOf(const Value& value) {
  std::vector<std::string> keys;
  if (const Dict* dict = value.asDict())
    for (const auto& [key, v] : *dict) keys.push_back(key);
  return keys;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

Date dateAt(std::chrono::system_clock::duration sinceUnixEpoch) {
  return Date{std::chrono::system_clock::time_point(sinceUnixEpoch)};
}

}  // namespace

TEST(JsonTest, ParsesValidDocuments) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"null", Value()},
      {"true", true},
      {" false ", false},
      {"0", 0},
      {"-17", -17},
      {"1.5", 1.5},
      {"1e3", 1000.0},
      {"-0.25E-2", -0.0025},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", 9223372036854775808.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {R"("plain")", "plain"},
      {R"("esc \" \\ \/ \b \f \n \r \t")", "esc \" \\ / \b \f \n \r \t"},
      {R"("caf\u00e9 \u20ac \ud83d\ude00")", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {R"("\u0000")", std::string(1, '\0')},
      {"[]", Array{}},
      {"{}", Dict{}},
      {R"([1, "two", [3.5], {"k": null}])", Array{1, "two", Array{3.5}, Dict{{"k", nullptr}}}},
      {R"({"a": {"b": {"c": [true]}}})", Dict{{"a", Dict{{"b", Dict{{"c", Array{true}}}}}}}},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parseJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
    EXPECT_EQ(parsed->type(), expected.type()) << text;
  }
}

TEST(JsonTest, RefusesInvalidDocuments) {
  const std::vector<std::string> cases = {
      "",
      "   ",
      "{",
      "[1,]",
      "[1 2]",
      "{'a': 1}",
      R"({"a"})",
      R"({"a": 1,})",
      "tru",
      "NaN",
      "Infinity",
      "01",
      "1.",
      "-",
      "[1] trailing",
      "// comment\n1",
      R"("\ud800")",
      R"("\x41")",
      "\"unterminated",
      "\"bad \xff byte\"",
      "\"raw\ncontrol\"",
  };
  for (const auto& text : cases) EXPECT_FALSE(parseJson(text)) << text;
}

TEST(JsonTest, NestingDeeperThanTheCapIsRefused) {
  EXPECT_TRUE(parseJson(nested(64)));
  EXPECT_FALSE(parseJson(nested(65)));
  EXPECT_FALSE(parseJson(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += R"({"k":)";
  EXPECT_FALSE(parseJson(objects));
}

TEST(JsonTest, InputAboveTheSizeCapIsRefused) {
  std::string padded(16u << 20, ' ');
  padded[0] = '1';
  EXPECT_TRUE(parseJson(padded));
  padded += ' ';
  EXPECT_FALSE(parseJson(padded));
}

TEST(JsonTest, ObjectsKeepDocumentOrderAndTheLastOfARepeatedKey) {
  const auto parsed = parseJson(R"({"zeta": 1, "alpha": 2, "zeta": 3, "mid": 4})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(keysOf(*parsed), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ((*parsed)["zeta"], Value(3));
}

TEST(JsonTest, WritesCompactText) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(), "null"},
      {true, "true"},
      {-42, "-42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {0.1, "0.1"},
      {2.0, "2.0"},
      {"quote \" slash \\ nl \n ctl \x01", R"("quote \" slash \\ nl \n ctl \u0001")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad \xff", "\"bad \xef\xbf\xbd\""},
      {Data{}, R"("")"},
      {Data{0, 1, 2, 0xff}, R"("AAEC/w==")"},
      {Data{'a', 'b', 'c'}, R"("YWJj")"},
      {dateAt(0s), R"("1970-01-01T00:00:00Z")"},
      {dateAt(978307200s + 123456us), R"("2001-01-01T00:00:00.123456Z")"},
      {dateAt(-1s), R"("1969-12-31T23:59:59Z")"},
      {Array{1, nullptr, Array{}}, "[1,null,[]]"},
      {Dict{{"z", 1}, {"a", Dict{{"x", "y"}}}, {"m", Dict{}}}, R"({"z":1,"a":{"x":"y"},"m":{}})"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(writeJson(value), expected);
}

TEST(JsonTest, LongDataIsEncodedWhole) {
  Data data(200'000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  const auto text = writeJson(data);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 2 + (data.size() + 2) / 3 * 4);
  EXPECT_EQ(text->find('\0'), std::string::npos);
  EXPECT_EQ(text->back(), '"');
}

// A peer's number read as an integer: reals are truncated, and one that no
// integer holds reads as none rather than as whatever the conversion gives.
TEST(JsonTest, NumbersReadAsIntegersOnlyWhereOneHoldsThem) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"42", 42},
      {"-3.9", -3},
      {"true", 1},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808.0", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807.0", std::nullopt},  // the nearest real is 2^63
      {"33333333333333333333333333333333330", std::nullopt},
      {"-1e300", std::nullopt},
      {"\"7\"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parseJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->asInt(), expected) << text;
  }
  EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).asInt(), std::nullopt);
  EXPECT_EQ(Value(-std::numeric_limits<double>::infinity()).intOr(5), 5);
}

TEST(JsonTest, NonFiniteRealsCannotBeWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Value& value :
       {Value(nan), Value(-inf), Value(Array{1, inf}), Value(Dict{{"deep", Array{nan}}})})
    EXPECT_FALSE(writeJson(value));
}

TEST(JsonTest, WrittenTextParsesBackToTheSameValue) {
  const Value value = Dict{{"name", "T\xc3\xa9l\xc3\xa9"},
                           {"count", 3},
                           {"ratio", 0.333},
                           {"big", std::numeric_limits<int64_t>::max()},
                           {"items", Array{true, false, nullptr, Dict{{"x", -1.5e-7}}}}};
  const auto text = writeJson(value);
  ASSERT_TRUE(text);
  const auto parsed = parseJson(*text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, value);
  EXPECT_EQ(keysOf(*parsed), keysOf(value));
}
