#include <gtest/gtest.h>

#include <regex>

#include "app/engine/HLSStraemDataContainer.h"

using namespace crvn;

TEST(HLSStraemDataContainerTest, RecordsFromTheSameBytesHaveDifferentKeys) {
  Data bytes = {0x47, 0x40, 0x00, 0x10};
  HLSStraemDataContainer first(bytes, 2.5, true);
  HLSStraemDataContainer second(bytes, 2.5, false);
  EXPECT_NE(first.key(), second.key());
  EXPECT_TRUE(std::regex_match(first.key(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << first.key();
  EXPECT_EQ(first.theData(), bytes);
  EXPECT_EQ(first.duration(), 2.5);
  EXPECT_TRUE(first.initial());
  EXPECT_FALSE(second.initial());
  EXPECT_NE(HLSStraemDataContainer::uuidString(), HLSStraemDataContainer::uuidString());
}

TEST(HLSStraemDataContainerTest, CreateDateIsTheTimeOfConstruction) {
  auto before = std::chrono::system_clock::now();
  HLSStraemDataContainer segment({1, 2, 3}, 1.0, false);
  auto after = std::chrono::system_clock::now();
  Date made = segment.createDate();
  EXPECT_LE(before, made.time);
  EXPECT_LE(made.time, after);

  segment.setTheData({9});
  segment.setDuration(4.0);
  segment.setInitial(true);
  segment.setKey("KEY");
  EXPECT_EQ(segment.createDate(), made);
  EXPECT_EQ(segment.theData(), Data{9});
  EXPECT_EQ(segment.duration(), 4.0);
  EXPECT_TRUE(segment.initial());
  EXPECT_EQ(segment.key(), "KEY");
}
