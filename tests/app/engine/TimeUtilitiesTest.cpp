#include <gtest/gtest.h>

#include "app/engine/TimeUtilities.h"

using namespace crvn;

TEST(TimeUtilitiesTest, HostTicksAreNanoseconds) {
  EXPECT_EQ(hostTicksToNanoseconds(123456789), 123456789u);
  EXPECT_EQ(hostTicksToTimeval(5'123'456'789), (HostTimeval{5, 123456}));
  EXPECT_EQ(hostTicksToTimeval(999), (HostTimeval{0, 0}));
}

TEST(TimeUtilitiesTest, AddingMicrosecondsCarriesAndBorrows) {
  const struct {
    HostTimeval start;
    int64_t added;
    HostTimeval result;
  } cases[] = {
      {{5, 0}, -1, {4, 999999}},
      {{5, 999999}, 1, {6, 0}},
      {{5, 500000}, 2'600'000, {8, 100000}},
      {{5, 500000}, -2'600'000, {2, 900000}},
      {{0, 0}, -1'000'000, {-1, 0}},
      {{1, 0}, 0, {1, 0}},
  };
  for (const auto& c : cases) {
    HostTimeval time = c.start;
    addMicrosecondsToTimeval(time, c.added);
    EXPECT_EQ(time, c.result) << c.start.seconds << "s " << c.start.microseconds << "us + " << c.added;
    EXPECT_EQ(timevalDifferenceMicroseconds(time, c.start), c.added);
  }
  EXPECT_EQ(timevalDifferenceMicroseconds({2, 0}, {3, 500000}), -1'500'000);
}
