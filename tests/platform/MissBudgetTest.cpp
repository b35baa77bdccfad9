#include <gtest/gtest.h>

#include <string>

#include "platform/net/MissBudget.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

TimePoint at(std::chrono::milliseconds since) { return std::chrono::seconds(1000) + since; }

constexpr MissBudget::Limits kLimits{
    .perAddress = {.perSecond = 2, .burst = 3}, .shared = {.perSecond = 10, .burst = 5}, .barTime = 10s};

// An address has its burst, then its rate; the miss past them bars it for
// the bar time, during which it is refused whatever its budget, and its
// misses then do not lengthen the bar. The other addresses are not touched.
TEST(MissBudget, AnAddressPastItsBudgetIsBarredForTheBarTime) {
  MissBudget budget(kLimits);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.spend("a", at(0ms))) << i;
  EXPECT_FALSE(budget.barredUntil("a", at(0ms)));
  EXPECT_FALSE(budget.spend("a", at(0ms)));
  EXPECT_EQ(budget.barredUntil("a", at(0ms)), at(10s));
  EXPECT_TRUE(budget.spend("b", at(0ms)));

  EXPECT_FALSE(budget.spend("a", at(5s)));
  EXPECT_EQ(budget.barredUntil("a", at(9999ms)), at(10s));
  EXPECT_FALSE(budget.barredUntil("a", at(10s)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.spend("a", at(10s))) << i;
  EXPECT_FALSE(budget.spend("a", at(10s)));
  EXPECT_EQ(budget.barredUntil("a", at(10s)), at(20s));
}

// Within its rate an address is never barred, however long it goes on.
TEST(MissBudget, AnAddressWithinItsRateIsNeverBarred) {
  MissBudget budget(kLimits);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(budget.spend("a", at(i * 500ms))) << i;
}

// All addresses share one budget: once it is spent, the next address that
// misses is barred, though its own budget is whole; the shared budget comes
// back at its rate.
TEST(MissBudget, AddressesTogetherShareOneBudget) {
  MissBudget budget(kLimits);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(budget.spend("a" + std::to_string(i), at(0ms))) << i;
  EXPECT_FALSE(budget.spend("late", at(0ms)));
  EXPECT_EQ(budget.barredUntil("late", at(0ms)), at(10s));
  EXPECT_TRUE(budget.spend("later", at(100ms)));
  EXPECT_FALSE(budget.spend("later still", at(100ms)));
}

}  // namespace
