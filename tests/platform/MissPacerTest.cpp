#include <gtest/gtest.h>

#include <string>

#include "platform/net/MissPacer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

TimePoint missAt(std::chrono::milliseconds since) { return std::chrono::seconds(1000) + since; }

constexpr MissPacer::Limits kLimits{.perSecond = 4, .burst = 3};

// An address has its burst at once; each miss past it waits its turn, a
// quarter of a second (the rate) after the one before, and is never refused.
// Once the budget has come back, misses are answered at once again. The
// other addresses are not touched.
TEST(MissPacer, MissesPastTheBudgetWaitTheirTurnAtItsRate) {
  MissPacer pacer(kLimits);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pacer.spend("a", missAt(0ms)), Duration::zero()) << i;
  EXPECT_EQ(pacer.spend("a", missAt(0ms)), Duration(250ms));
  EXPECT_EQ(pacer.spend("a", missAt(0ms)), Duration(500ms));
  EXPECT_EQ(pacer.spend("a", missAt(0ms)), Duration(750ms));
  EXPECT_EQ(pacer.spend("b", missAt(0ms)), Duration::zero());

  // At 750 ms the three that waited have had their turns; the next waits for its own.
  EXPECT_EQ(pacer.spend("a", missAt(750ms)), Duration(250ms));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pacer.spend("a", missAt(1750ms)), Duration::zero()) << i;
  EXPECT_EQ(pacer.spend("a", missAt(1750ms)), Duration(250ms));
}

// A miss spent with a time read before the address's last miss (another
// connection's thread spent in between) counts as at that last miss: the
// budget comes back once for the time between them, not twice.
TEST(MissPacer, AMissWithATimeReadBeforeTheLastOneCountsAsAtTheLastOne) {
  MissPacer pacer(MissPacer::Limits{.perSecond = 1, .burst = 1});
  EXPECT_EQ(pacer.spend("a", missAt(0ms)), Duration::zero());
  EXPECT_EQ(pacer.spend("a", missAt(2000ms)), Duration::zero());
  EXPECT_EQ(pacer.spend("a", missAt(1000ms)), Duration(2000ms));  // due at 3 s
  EXPECT_EQ(pacer.spend("a", missAt(2000ms)), Duration(2000ms));  // due at 4 s
}

// Misses no faster than the rate never wait, however long they go on.
TEST(MissPacer, MissesWithinTheRateNeverWait) {
  MissPacer pacer(kLimits);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(pacer.spend("a", missAt(i * 250ms)), Duration::zero()) << i;
}

// An address whose budget is whole again is forgotten.
TEST(MissPacer, AnAddressWithItsWholeBudgetIsForgotten) {
  MissPacer pacer(kLimits);
  pacer.spend("a", missAt(0ms));
  pacer.spend("b", missAt(0ms));
  EXPECT_EQ(pacer.trackedAddresses(), 2u);
  pacer.spend("b", missAt(1s));
  EXPECT_EQ(pacer.trackedAddresses(), 1u);
}

}  // namespace
