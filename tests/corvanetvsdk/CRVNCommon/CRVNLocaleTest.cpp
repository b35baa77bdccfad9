#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "corvanetvsdk/CRVNCommon/CRVNLocale.h"
#include "platform/values/PropertyList.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
class LocaleTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("CRVN_RESOURCE_DIR", dir_.path().c_str(), 1);
    Dict table{{"greeting", "Hello"},
               {"playing", "Playing NAME on DEVICE"},
               {"price", "Costs 5 EUR"}};
    std::ofstream(dir_.path() / "en.strings") << writeXmlPropertyList(Value(table));
  }
  void TearDown() override { unsetenv("CRVN_RESOURCE_DIR"); }
  test::TempDir dir_;
};
}  // namespace

TEST_F(LocaleTest, TextsComeFromTheLanguagesTableAndUnknownKeysComeBackAsThemselves) {
  EXPECT_EQ(CRVNLocale::GetCurrentLocale(), "en");
  EXPECT_EQ(CRVNLocale::GetCurrentLanguage(), "en");
  EXPECT_EQ(CRVNLocale::GetString("greeting"), "Hello");
  EXPECT_EQ(CRVNLocale::GetString("missing key"), "missing key");
  EXPECT_EQ(CRVNLocale::GetStringForLanguage("greeting", "de"), "greeting");  // no German table
}

TEST_F(LocaleTest, SubstitutionsReplaceEveryOccurrenceInDictionaryOrder) {
  Dict substitutions{{"NAME", "Movie"}, {"DEVICE", "TV NAME"}};
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", substitutions), "Playing Movie on TV NAME");
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", std::nullopt), "Playing NAME on DEVICE");
  EXPECT_EQ(CRVNLocale::GetFormattedString("price", Dict{{"5", 12}}), "Costs 12 EUR");
}

TEST_F(LocaleTest, TheLimitShortensThePhraseSoTheTextHasLimitMinusOneCharacters) {
  // "Playing " + name + " on Kitchen" is 8 + 20 + 11 = 39 characters.
  Dict substitutions{{"NAME", "A very long name!!!!"}, {"DEVICE", "Kitchen"}};
  std::string limited = CRVNLocale::GetFormattedString("playing", substitutions, 30, std::string("NAME"));
  EXPECT_EQ(limited, "Playing A very ... on Kitchen");
  EXPECT_EQ(limited.size(), 29u);
  // Short enough: untouched. No phrase or no limit: untouched.
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", substitutions, 43, std::string("NAME")),
            "Playing A very long name!!!! on Kitchen");
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", substitutions, 30, std::nullopt),
            "Playing A very long name!!!! on Kitchen");
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", substitutions, 0, std::string("NAME")),
            "Playing A very long name!!!! on Kitchen");
  // Characters, not bytes: "é" counts once and is never cut in half.
  Dict accented{{"NAME", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}, {"DEVICE", "Kitchen"}};
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", accented, 25, std::string("NAME")),
            "Playing \xc3\xa9\xc3\xa9... on Kitchen");
  // A phrase too short for the cut becomes the ellipsis alone.
  EXPECT_EQ(CRVNLocale::GetFormattedString("playing", Dict{{"NAME", "ab"}, {"DEVICE", "Kitchen"}}, 5,
                                           std::string("NAME")),
            "Playing ... on Kitchen");
}
