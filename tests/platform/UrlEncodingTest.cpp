#include <gtest/gtest.h>

#include "platform/net/UrlEncoding.h"

using namespace crvn;

namespace {

struct EncodeCase {
  std::string text;
  UrlCharacterSet set;
  std::string expected;
};

const EncodeCase kEncodeCases[] = {
    {"", UrlCharacterSet::QueryValue, ""},
    {"AZaz09-._~", UrlCharacterSet::QueryValue, "AZaz09-._~"},
    {"a&b=c+d@e", UrlCharacterSet::QueryValue, "a%26b%3Dc%2Bd%40e"},
    {"http://host:80/p?q=1", UrlCharacterSet::QueryValue, "http%3A%2F%2Fhost%3A80%2Fp%3Fq%3D1"},
    {"space here", UrlCharacterSet::QueryValue, "space%20here"},
    {"!$'()*,;", UrlCharacterSet::QueryValue, "%21%24%27%28%29%2A%2C%3B"},
    {"caf\xC3\xA9", UrlCharacterSet::QueryValue, "caf%C3%A9"},
    {std::string("a\0b", 3), UrlCharacterSet::QueryValue, "a%00b"},
    {"%41", UrlCharacterSet::QueryValue, "%2541"},

    {"AZaz09-._~!$&'()*+,;=:@/?", UrlCharacterSet::UrlQueryAllowed, "AZaz09-._~!$&'()*+,;=:@/?"},
    {"a b#c%d", UrlCharacterSet::UrlQueryAllowed, "a%20b%23c%25d"},
    {"\"<>[\\]^`{|}", UrlCharacterSet::UrlQueryAllowed, "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
    {"\xFF\x7F\x1F", UrlCharacterSet::UrlQueryAllowed, "%FF%7F%1F"},

    {"http://h:1/p?a=b&c=d+e@f;g,h$i!j'k(l)m*n~", UrlCharacterSet::Legacy, "http://h:1/p?a=b&c=d+e@f;g,h$i!j'k(l)m*n~"},
    {" \"#%<>[\\]^`{|}", UrlCharacterSet::Legacy, "%20%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
    {"\t\r\n\x7F", UrlCharacterSet::Legacy, "%09%0D%0A%7F"},
    {"/movies/caf\xC3\xA9 1.mp4", UrlCharacterSet::Legacy, "/movies/caf%C3%A9%201.mp4"},
};

class PercentEncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EscapesExactlyTheBytesOutsideTheSetAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(percentEncode(c.text, c.set), c.expected);
  EXPECT_EQ(percentDecode(c.expected), c.text);
}

INSTANTIATE_TEST_SUITE_P(Sets, PercentEncodeTest, testing::ValuesIn(kEncodeCases));

struct DecodeCase {
  std::string text;
  std::optional<std::string> expected;
};

const DecodeCase kDecodeCases[] = {
    {"", ""},
    {"plain", "plain"},
    {"a%2fb%2Fc", "a/b/c"},
    {"a+b", "a+b"},
    {"%00%ff", std::string("\0\xFF", 2)},
    {"%25%32%35", "%25"},
    {"%", std::nullopt},
    {"abc%4", std::nullopt},
    {"%G1", std::nullopt},
    {"%1G", std::nullopt},
    {"100%", std::nullopt},
    {"% 1", std::nullopt},
};

class PercentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeTest, DecodesEscapesAndRefusesMalformedOnes) {
  EXPECT_EQ(percentDecode(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PercentDecodeTest, testing::ValuesIn(kDecodeCases));

TEST(PercentEncodingTest, EveryByteRoundTripsThroughEachSet) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (auto set : {UrlCharacterSet::QueryValue, UrlCharacterSet::UrlQueryAllowed, UrlCharacterSet::Legacy}) {
    const auto encoded = percentEncode(all, set);
    for (unsigned char c : encoded) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
    EXPECT_EQ(percentDecode(encoded), all);
  }
}

}  // namespace

TEST(UrlEncodingTest, ThePathOfARequestTargetEndsAtItsQueryOrFragment) {
  const struct {
    const char* target;
    const char* path;
  } cases[] = {{"/movie.mp4", "/movie.mp4"},
               {"/movie.mp4?alias=CAST", "/movie.mp4"},
               {"/a#b?c", "/a"},
               {"/a?b#c", "/a"},
               {"?only=query", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(pathOfRequestTarget(c.target), c.path) << c.target;
}
