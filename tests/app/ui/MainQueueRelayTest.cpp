#include "app/ui/MainQueueRelay.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/text/PeerLogScope.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

// A change that a stranger's announcement made is shown (and logged) by the
// windows as that stranger's work, later on the main queue; one of the
// program's own stays the program's.
TEST(MainQueueRelay, RelayedWorkIsDoneForWhomTheCallWas) {
  test::FakeMainLoop loop;
  MainQueueRelay relay;
  std::vector<bool> forStranger;
  auto observer = relay.relay([&] { forStranger.push_back(PeerLogScope::isStrangerAtWork()); });
  {
    const PeerLogScope stranger(PeerLogScope::UnknownSender{});
    observer();
  }
  observer();
  loop.runUntilIdle();
  EXPECT_EQ(forStranger, (std::vector<bool>{true, false}));
  EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
}
