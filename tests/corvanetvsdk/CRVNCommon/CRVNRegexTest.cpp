#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNRegex.h"

using namespace crvn;

TEST(CRVNRegexTest, MatchesAnywhereWithIcuSyntax) {
  const struct {
    const char* text;
    const char* pattern;
    bool caseInsensitive;
    bool matched;
  } cases[] = {
      {"/mirror/0a1b", "^/mirror/[a-z0-9]*$", false, true},
      {"/mirror/0A1B", "^/mirror/[a-z0-9]*$", false, false},
      {"#EXT-X-STREAM-INF:RESOLUTION=640x360", "RESOLUTION=\\d+x\\d+", false, true},
      {"application/vnd.apple.mpegurl", ".*(application\\/vnd\\.apple\\.mpegurl|audio\\/mpegurl).*", false, true},
      {"URI = \"a.ts\"", "uri\\s*=\\s*\".*?\"", true, true},
      {"URI = \"a.ts\"", "uri\\s*=\\s*\".*?\"", false, false},
      {"caf\xc3\xa9", "\\p{L}{4}", false, true},
      {"abc", "(unclosed", false, false},
      {"abc", "", false, false},  // ICU refuses an empty pattern
  };
  for (const auto& c : cases)
    EXPECT_EQ(CRVNRegex::isMatchedByRegex(c.text, c.pattern, c.caseInsensitive), c.matched)
        << c.text << " ~ " << c.pattern;
}

TEST(CRVNRegexTest, FirstMatchGivesTextOffsetAndGroups) {
  auto match = CRVNRegex::firstMatch("USN: uuid:abcd::urn:lge-com:service:webos-second-screen:1", "(?:uuid:).*(?:::)");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text, "uuid:abcd::");
  EXPECT_EQ(match->location, 5u);
  // Offsets are in bytes of the UTF-8 text.
  auto groups = CRVNRegex::firstMatch("\xc3\xa9t\xc3\xa9 <res a=1>http://x/v</res>", "<res.+>(.+)</res>|(nope)");
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->location, 6u);
  ASSERT_EQ(groups->groups.size(), 2u);
  EXPECT_EQ(groups->groups[0], "http://x/v");
  EXPECT_EQ(groups->groups[1], std::nullopt);
  EXPECT_FALSE(CRVNRegex::firstMatch("abc", "x"));
}

TEST(CRVNRegexTest, AllMatchesAndReplaceAll) {
  auto matches = CRVNRegex::allMatches("a1b22c333", "\\d+");
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[2].text, "333");
  EXPECT_EQ(matches[2].location, 6u);
  EXPECT_EQ(CRVNRegex::replaceAll("pi;\"> x;\">", ";\">", "\">"), "pi\"> x\">");
  EXPECT_EQ(CRVNRegex::replaceAll("a-b", "(\\w)-(\\w)", "$2+$1"), "b+a");
  EXPECT_EQ(CRVNRegex::replaceAll("", "x", "y"), "");
  EXPECT_EQ(CRVNRegex::replaceAll("abc", "[", "y"), std::nullopt);
  EXPECT_EQ(CRVNRegex::replaceAll("abc", "b", "$9"), std::nullopt);
}

TEST(CRVNRegexTest, CatastrophicPatternsStopAtTheLimitsInsteadOfHanging) {
  // Exponential backtracking: without a time limit this runs for ages.
  std::string text(40, 'a');
  text += '!';
  EXPECT_FALSE(CRVNRegex::isMatchedByRegex(text, "^(a+)+$"));
  EXPECT_FALSE(CRVNRegex::firstMatch(text, "^(a|aa)+$"));
  // Deep backtracking stacks stop at the stack limit.
  std::string longText(2'000'000, 'a');
  EXPECT_FALSE(CRVNRegex::isMatchedByRegex(longText, "^(a|b)*c"));
  // Invalid UTF-8 reads as U+FFFD and does not stop the match.
  EXPECT_TRUE(CRVNRegex::isMatchedByRegex("x\xff y", "x\\x{FFFD} y"));
}
