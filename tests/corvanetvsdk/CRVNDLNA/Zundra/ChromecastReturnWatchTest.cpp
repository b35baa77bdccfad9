#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReturnWatch.h"

#include <gtest/gtest.h>

#include <vector>

using namespace crvn;

// Which answered probe tells of the receiver's return: only one sent after
// the loss was reported, and only once for each report.
TEST(ChromecastReturnWatch, TheFirstProbeAnsweredThatWentOutAfterTheLossTellsOnce) {
  struct Case {
    const char* what;
    int probesBeforeLoss;       // of the three probes sent; -1: no loss reported
    std::vector<int> answered;  // probes answered after that, by number from 1
    std::vector<bool> tells;    // whether each answer tells of the return
  };
  const Case cases[] = {
      {"no loss reported", -1, {1, 2}, {false, false}},
      {"an answer to a probe from before the loss", 1, {1}, {false}},
      {"a probe sent after the loss", 1, {2}, {true}},
      {"the earlier probe answered late, then a later one", 1, {1, 2}, {false, true}},
      {"once a loss", 0, {1, 2, 3}, {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChromecastReturnWatch watch;
    const int probes = 3;
    std::vector<uint64_t> sent;
    for (int i = 0; i < probes; ++i) {
      if (i == c.probesBeforeLoss) watch.lossReported({"uuid-den", "Den", "10.0.0.5"});
      sent.push_back(watch.probeSent());
    }
    for (size_t i = 0; i < c.answered.size(); ++i) {
      const auto back = watch.probeAnswered(sent[c.answered[i] - 1]);
      EXPECT_EQ(back.has_value(), c.tells[i]) << "answer " << i;
      if (back) {
        EXPECT_EQ(back->uuid, "uuid-den");
        EXPECT_EQ(back->friendlyName, "Den");
        EXPECT_EQ(back->host, "10.0.0.5");
      }
    }
  }
}

// A loss reported again before the return was told waits for a probe sent
// after the later report.
TEST(ChromecastReturnWatch, ALaterLossWaitsForAProbeSentAfterIt) {
  ChromecastReturnWatch watch;
  watch.lossReported({"uuid-den", "Den", "10.0.0.5"});
  const uint64_t first = watch.probeSent();
  watch.lossReported({"uuid-den", "Den", "10.0.0.5"});
  const uint64_t second = watch.probeSent();
  EXPECT_FALSE(watch.probeAnswered(first));
  EXPECT_TRUE(watch.probeAnswered(second));
}
