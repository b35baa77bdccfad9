#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNStringAdditions.h"

using namespace crvn;

TEST(CRVNStringAdditionsTest, ContainsStringWithAndWithoutCase) {
  const struct {
    const char* receiver;
    const char* text;
    bool caseSensitive;
    bool found;
  } cases[] = {
      {"Samsung TV", "samsung", false, true},  {"Samsung TV", "samsung", true, false},
      {"Samsung TV", "TV", true, true},        {"STRASSE", "stra\xc3\x9f" "e", false, true},
      {"\xc3\x84RGER", "\xc3\xa4rger", false, true}, {"abc", "", false, false},
      {"abc", "", true, false},                {"", "a", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containsString(c.receiver, c.text, c.caseSensitive), c.found) << c.receiver << " / " << c.text;
}

TEST(CRVNStringAdditionsTest, ReplacingSeveralStringsWorksPairAfterPair) {
  EXPECT_EQ(stringByReplacingOccurrencesOfStrings("a-b-c", {"-", "b"}, {"+", "B"}), "a+B+c");
  // The second pair sees the first one's result.
  EXPECT_EQ(stringByReplacingOccurrencesOfStrings("ab", {"a", "b"}, {"b", "c"}), "cc");
  EXPECT_EQ(stringByReplacingOccurrencesOfStrings("aaa", {"a"}, {"aa"}), "aaaaaa");
  EXPECT_EQ(stringByReplacingOccurrencesOfStrings("abc", {""}, {"x"}), "abc");
}

TEST(CRVNStringAdditionsTest, ReplacingSeveralStringsRefusesListsThatDoNotMatch) {
  const std::vector<std::vector<std::string>> targets = {{"a"}, {}, {"a"}};
  const std::vector<std::vector<std::string>> replacements = {{"b", "c"}, {}, {}};
  for (size_t i = 0; i < targets.size(); ++i) {
    std::optional<std::string> result = std::string("unchanged");
    EXPECT_DEBUG_DEATH(result = stringByReplacingOccurrencesOfStrings("abc", targets[i], replacements[i]),
                       "lengths don't match");
#ifdef NDEBUG
    EXPECT_FALSE(result);
#endif
  }
}

TEST(CRVNStringAdditionsTest, UrlEncodingDoesNotEscapeTwice) {
  const std::pair<const char*, std::optional<std::string>> encodeCases[] = {
      {"http://host/My File.mp4", "http://host/My%20File.mp4"},
      {"http://host/My%20File.mp4", "http://host/My%20File.mp4"},
      {"a b?c=d&e", "a%20b?c=d&e"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"100%", std::nullopt},       // a bad escape
      {"%ff%fe", std::nullopt},     // escapes that are not UTF-8
      {"<x>", "%3Cx%3E"},
  };
  for (const auto& [text, encoded] : encodeCases) EXPECT_EQ(stringByURLEncoding(text), encoded) << text;
  EXPECT_EQ(stringByURLDecoding("My%20File%C3%A9+x"), "My File\xc3\xa9+x");
  EXPECT_EQ(stringByURLDecoding("%zz"), std::nullopt);
  EXPECT_EQ(stringByURLDecoding("%C3"), std::nullopt);
  EXPECT_EQ(stringByURLDecoding(""), "");
}

TEST(CRVNStringAdditionsTest, XmlBracketsTouchOnlyTheAmpersand) {
  EXPECT_EQ(stringByXMLBracketsEncoding("a&b <c> \"d\" &amp;"), "a&amp;b <c> \"d\" &amp;amp;");
  EXPECT_EQ(stringByXMLBracketsDecoding("a&amp;b &lt; &amp;amp;"), "a&b &lt; &amp;");
}

TEST(CRVNStringAdditionsTest, MarkupRemovalBothWays) {
  const struct {
    const char* html;
    const char* first;
    const char* second;
  } cases[] = {
      {"<b>Hello</b> world", "Hello  world", "Hello  world"},
      {"  <p>Text</p>\n", "Text", "Text"},
      {"No tags", "No tags", "No tags"},
      {"a<br>b<br>c", "a b c", "a b c"},
      {"x <unclosed", "x <unclosed", "x"},
      {"", "", ""},
      {"<a><b>", "", ""},
      {"1 < 2 and 3 > 2", "1   2", "1   2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringByRemovingHTMLTags(c.html), c.first) << c.html;
    EXPECT_EQ(stringByRemovingHTMLTags2(c.html), c.second) << c.html;
  }
}

TEST(CRVNStringAdditionsTest, Utf8Helpers) {
  EXPECT_TRUE(isValidUTF8("abc \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_FALSE(isValidUTF8("\xc3"));
  EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(isValidUTF8("\xc0\xaf"));      // overlong
  EXPECT_EQ(utf8Length("a\xc3\xa9\xe2\x82\xac"), 3u);
  EXPECT_EQ(utf8Prefix("a\xc3\xa9\xe2\x82\xac", 2), "a\xc3\xa9");
  EXPECT_EQ(utf8Prefix("ab", 5), "ab");
  EXPECT_EQ(utf8Prefix("ab", 0), "");
}
