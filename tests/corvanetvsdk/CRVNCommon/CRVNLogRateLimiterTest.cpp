#include "corvanetvsdk/CRVNCommon/CRVNLogRateLimiter.h"

#include <gtest/gtest.h>

#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// An entry that costs the budget exactly this many bytes.
constexpr size_t kCost = 1024;
constexpr size_t kEntry = kCost - CRVNLogRateLimiter::kLineOverheadBytes;
constexpr size_t kEntriesPerBurst = CRVNLogRateLimiter::kBurstBytes / kCost;
constexpr size_t kEntriesPerSecond = CRVNLogRateLimiter::kBytesPerSecond / kCost;

void spendTheBurst(CRVNLogRateLimiter& limiter) {
  for (size_t i = 0; i < kEntriesPerBurst; ++i) ASSERT_TRUE(limiter.admit(kEntry).admitted) << i;
}

}  // namespace

TEST(CRVNLogRateLimiterTest, ABurstPassesToItsBudgetThenEntriesAreLeftOutAndCountedOnce) {
  test::FakeMainLoop loop;
  CRVNLogRateLimiter limiter;
  for (size_t i = 0; i < kEntriesPerBurst / 2; ++i) {
    const auto admission = limiter.admit(kEntry);
    EXPECT_TRUE(admission.admitted) << i;
    EXPECT_EQ(admission.leftOutBefore, 0u);
  }
  for (size_t i = kEntriesPerBurst / 2; i < kEntriesPerBurst; ++i)
    EXPECT_TRUE(limiter.admit(kEntry).admitted) << i;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.admit(kEntry).admitted);

  loop.advance(1s);
  const auto later = limiter.admit(kEntry);
  EXPECT_TRUE(later.admitted);
  EXPECT_EQ(later.leftOutBefore, 3u);
  EXPECT_EQ(limiter.admit(kEntry).leftOutBefore, 0u);
}

TEST(CRVNLogRateLimiterTest, HalfTheRateAlwaysPassesAndTwiceTheRateIsCutToIt) {
  struct Case {
    size_t entriesPerSecond;
    size_t expectedLeftOut;  // in 60 s
  };
  for (const Case& c :
       {Case{kEntriesPerSecond / 2, 0}, Case{kEntriesPerSecond * 2, kEntriesPerSecond * 60}}) {
    SCOPED_TRACE(c.entriesPerSecond);
    test::FakeMainLoop loop;
    CRVNLogRateLimiter limiter;
    spendTheBurst(limiter);
    size_t admitted = 0, leftOut = 0;
    for (int second = 0; second < 60; ++second) {
      loop.advance(1s);
      for (size_t i = 0; i < c.entriesPerSecond; ++i) {
        const auto admission = limiter.admit(kEntry);
        admitted += admission.admitted;
        leftOut += admission.admitted ? 0 : 1;
      }
    }
    EXPECT_EQ(leftOut, c.expectedLeftOut);
    EXPECT_EQ(admitted, c.entriesPerSecond * 60 - c.expectedLeftOut);
  }
}

TEST(CRVNLogRateLimiterTest, ANewClockStartsAFullBudget) {
  CRVNLogRateLimiter limiter;
  {
    test::FakeMainLoop loop;
    spendTheBurst(limiter);
    EXPECT_FALSE(limiter.admit(kEntry).admitted);
  }
  test::FakeMainLoop next;
  const auto admission = limiter.admit(kEntry);
  EXPECT_TRUE(admission.admitted);
  EXPECT_EQ(admission.leftOutBefore, 1u);
}

// A flood of one sender class takes at most its share of the budget: the
// entries of other classes, and those that name none, still pass.
TEST(CRVNLogRateLimiterTest, OneSenderClassTakesAtMostItsShareAndOthersStillPass) {
  test::FakeMainLoop loop;
  CRVNLogRateLimiter limiter;
  size_t admitted = 0;
  for (size_t i = 0; i < kEntriesPerBurst; ++i) admitted += limiter.admit(kEntry, "Flood").admitted;
  EXPECT_EQ(admitted, CRVNLogRateLimiter::kSenderBurstBytes / kCost);
  for (int second = 0; second < 60; ++second) {
    loop.advance(1s);
    size_t flood = 0;
    for (size_t i = 0; i < kEntriesPerSecond; ++i) flood += limiter.admit(kEntry, "Flood").admitted;
    EXPECT_EQ(flood, CRVNLogRateLimiter::kSenderBytesPerSecond / kCost) << second;
    EXPECT_TRUE(limiter.admit(kEntry, "Own").admitted) << second;
    EXPECT_TRUE(limiter.admit(kEntry).admitted) << second;
  }
}

// The peers' lines are decided before they are made and take their own
// budget only: a flood of them leaves the program's whole budget, and the
// first line after it counts (and pays for the count of) those left out.
TEST(CRVNLogRateLimiterTest, PeersLinesHaveABudgetOfTheirOwnAndLeaveTheProgramsWhole) {
  test::FakeMainLoop loop;
  CRVNLogRateLimiter limiter;
  size_t admitted = 0;
  while (limiter.admitsPeerLine()) {
    EXPECT_EQ(limiter.chargePeerLine(kEntry), 0u);
    ++admitted;
  }
  EXPECT_EQ(admitted, CRVNLogRateLimiter::kPeerBurstBytes / kCost);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(limiter.admitsPeerLine());
  spendTheBurst(limiter);

  // A second's refill pays for one line, and the count of the three left out.
  loop.advance(std::chrono::milliseconds(1000 * (kCost + CRVNLogRateLimiter::kCountLineBytes) /
                                         CRVNLogRateLimiter::kPeerBytesPerSecond));
  EXPECT_TRUE(limiter.admitsPeerLine());
  EXPECT_EQ(limiter.chargePeerLine(kEntry), 3u);
  EXPECT_FALSE(limiter.admitsPeerLine());
}
