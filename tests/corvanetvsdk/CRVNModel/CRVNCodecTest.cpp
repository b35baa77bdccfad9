#include "corvanetvsdk/CRVNModel/CRVNCodec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace crvn {
namespace {

struct ParseCase {
  const char* text;
  bool parses;
  int64_t video, audio, container;
};

TEST(CRVNCodecTest, ServerStringParsing) {
  const ParseCase cases[] = {
      {"1/2/3", true, 1, 2, 3},
      {"7/x/0", true, 7, 0, 0},
      {" 4/+5/-6", true, 4, 5, -6},
      {"12abc/3/4", true, 12, 3, 4},
      {"x/y/9", true, 0, 0, 9},
      {"99999999999999999999/1/1", true, INT64_MAX, 1, 1},
      {"1/2", false, 0, 0, 0},
      {"1/2/3/4", false, 0, 0, 0},
      {"a/b/c", false, 0, 0, 0},
      {"//", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const CRVNCodec* codec = CRVNCodec::codecWithServerString(c.text);
    ASSERT_EQ(codec != nullptr, c.parses) << c.text;
    if (!codec) continue;
    EXPECT_EQ(codec->videoCodec(), c.video) << c.text;
    EXPECT_EQ(codec->audioCodec(), c.audio) << c.text;
    EXPECT_EQ(codec->container(), c.container) << c.text;
    EXPECT_EQ(codec->serverString(), c.text);
    EXPECT_EQ(codec->description(), c.text);
    EXPECT_EQ(codec->hash(), std::hash<std::string>{}(c.text));
  }
}

TEST(CRVNCodecTest, OneInstancePerServerString) {
  const CRVNCodec* first = CRVNCodec::codecWithServerString("1/2/3");
  EXPECT_EQ(CRVNCodec::codecWithServerString("1/2/3"), first);
  const CRVNCodec* other = CRVNCodec::codecWithServerString("1/2/4");
  EXPECT_NE(other, first);
  EXPECT_FALSE(first->isEqual(other));
  EXPECT_TRUE(first->isEqual(first));
}

TEST(CRVNCodecTest, ComparedWithText) {
  const CRVNCodec* wildcard = CRVNCodec::codecWithServerString("0/0/0");
  EXPECT_TRUE(wildcard->isEqual(std::string_view("0/0/0")));
  EXPECT_FALSE(wildcard->isEqual(std::string_view("0/0/1")));
}

TEST(CRVNCodecTest, ArraysLeaveOutWhatDoesNotParse) {
  CRVNCodecArray codecs = CRVNCodec::codecsArrayWithArray(std::vector<std::string>{"0/0/0", "noslashes", "4/5/6"});
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0], CRVNCodec::codecWithServerString("0/0/0"));
  EXPECT_EQ(codecs[1], CRVNCodec::codecWithServerString("4/5/6"));
  EXPECT_EQ(CRVNCodec::codecStringsArrayWithCodecArray(codecs), (std::vector<std::string>{"0/0/0", "4/5/6"}));

  Array stored{"4/5/6", 17, "bad", "1/1/1"};
  EXPECT_EQ(CRVNCodec::codecsArrayWithArray(&stored).size(), 2u);
  EXPECT_TRUE(CRVNCodec::codecsArrayWithArray(nullptr).empty());
}

}  // namespace
}  // namespace crvn
