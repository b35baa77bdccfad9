#include <gtest/gtest.h>

#include <string>

#include "platform/net/ConnectionRate.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

TimePoint at(std::chrono::milliseconds since) { return std::chrono::seconds(1000) + since; }

// Each address has its burst, then its rate; the others are not touched by it.
TEST(ConnectionRate, EachAddressHasItsBurstThenItsRate) {
  ConnectionRate rate({.perSecond = 10, .burst = 3});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.admits("a", at(0ms))) << i;
  EXPECT_FALSE(rate.admits("a", at(0ms)));
  EXPECT_TRUE(rate.admits("b", at(0ms)));
  EXPECT_FALSE(rate.admits("a", at(50ms)));
  EXPECT_TRUE(rate.admits("a", at(100ms)));
  EXPECT_FALSE(rate.admits("a", at(100ms)));
  // A quiet spell refills no more than the burst.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate.admits("a", at(60s))) << i;
  EXPECT_FALSE(rate.admits("a", at(60s)));
}

// Addresses that came once are forgotten once their buckets are full again,
// and a flood of new addresses is bounded.
TEST(ConnectionRate, FullBucketsAreForgottenAndAddressesBounded) {
  ConnectionRate rate({.perSecond = 10, .burst = 3});
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(rate.admits("a" + std::to_string(i), at(0ms)));
  EXPECT_EQ(rate.trackedAddresses(), 100u);
  EXPECT_TRUE(rate.admits("late", at(2s)));
  EXPECT_EQ(rate.trackedAddresses(), 1u);

  for (size_t i = 0; rate.trackedAddresses() < ConnectionRate::kMaxAddresses; ++i)
    ASSERT_TRUE(rate.admits("b" + std::to_string(i), at(3s)));
  EXPECT_FALSE(rate.admits("one too many", at(3s)));
  EXPECT_TRUE(rate.admits("one too many", at(5s)));
}

}  // namespace
