#include "platform/text/PeerLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace crvn;

namespace {

constexpr const char* kTelevision = "192.168.1.20";

class PeerLogScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PeerLogScope::setTelevisionTest([](std::string_view address) { return address == kTelevision; });
  }
  void TearDown() override { PeerLogScope::setTelevisionTest(nullptr); }
};

}  // namespace

TEST_F(PeerLogScopeTest, OnlyPeersOtherThanThisComputerAndTheTelevisionAreStrangers) {
  const struct {
    const char* address;
    bool stranger;
  } cases[] = {{"192.168.1.33", true}, {"fe80::1", true}, {kTelevision, false},        {"127.0.0.1", false},
               {"127.1.2.3", false},   {"::1", false},    {"::ffff:127.0.0.1", false}, {"", false}};
  for (const auto& peer : cases) {
    const PeerLogScope scope(peer.address);
    EXPECT_EQ(PeerLogScope::isStrangerAtWork(), peer.stranger) << peer.address;
  }
  EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
}

TEST_F(PeerLogScopeTest, WithoutATelevisionEveryOtherPeerIsAStranger) {
  PeerLogScope::setTelevisionTest(nullptr);
  const PeerLogScope scope(kTelevision);
  EXPECT_TRUE(PeerLogScope::isStrangerAtWork());
}

// An announcement relayed by the mDNS daemon may name any address: its
// sender is a stranger whatever address it names.
TEST_F(PeerLogScopeTest, AnUnknownSenderIsAStrangerWhateverAddressItNames) {
  const PeerLogScope unknown(PeerLogScope::UnknownSender{});
  EXPECT_TRUE(PeerLogScope::isStrangerAtWork());
  {
    const PeerLogScope named(kTelevision);
    EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
  }
  EXPECT_TRUE(PeerLogScope::isStrangerAtWork());
}

// The innermost scope counts, and the work around it is its own again once it ends.
TEST_F(PeerLogScopeTest, ScopesNestAndEndWithTheirWork) {
  {
    const PeerLogScope stranger("192.168.1.33");
    {
      const PeerLogScope television(kTelevision);
      EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
    }
    EXPECT_TRUE(PeerLogScope::isStrangerAtWork());
  }
  EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
}

// A thread that serves one peer works for it outside any scope, and only that
// thread does; naming the peer again follows a change of the play.
TEST_F(PeerLogScopeTest, AThreadsPeerHoldsForThatThreadOnlyAndFollowsThePlay) {
  bool strangerOnThread = false, televisionOnThread = true, insideScope = true;
  std::thread([&] {
    PeerLogScope::setThreadPeer("192.168.1.33");
    strangerOnThread = PeerLogScope::isStrangerAtWork();
    {
      const PeerLogScope scope("127.0.0.1");
      insideScope = PeerLogScope::isStrangerAtWork();
    }
    PeerLogScope::setTelevisionTest([](std::string_view address) { return address == "192.168.1.33"; });
    PeerLogScope::setThreadPeer("192.168.1.33");
    televisionOnThread = PeerLogScope::isStrangerAtWork();
  }).join();
  EXPECT_TRUE(strangerOnThread);
  EXPECT_FALSE(insideScope);
  EXPECT_FALSE(televisionOnThread);
  EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
}

// Work handed on to another thread goes on for whom it was begun there.
TEST_F(PeerLogScopeTest, CarriedWorkGoesOnForWhomItWasBegun) {
  PeerLogScope::Carried forStranger, forUs;
  {
    const PeerLogScope stranger("192.168.1.33");
    forStranger = PeerLogScope::carried();
  }
  forUs = PeerLogScope::carried();
  bool strangerThere = false, usThere = true, afterwards = true;
  std::thread([&] {
    {
      const PeerLogScope scope(forStranger);
      strangerThere = PeerLogScope::isStrangerAtWork();
    }
    {
      const PeerLogScope scope(forUs);
      usThere = PeerLogScope::isStrangerAtWork();
    }
    afterwards = PeerLogScope::isStrangerAtWork();
  }).join();
  EXPECT_TRUE(strangerThere);
  EXPECT_FALSE(usThere);
  EXPECT_FALSE(afterwards);
}
