// What keeps this computer from finding televisions, checked against a real
// system bus and avahi-daemon in the test's own namespaces.
#include <gtest/gtest.h>

#include "app/engine/DeviceDetectionCheck.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;

TEST(DeviceDetectionCheckTest, SaysWhenThereIsNoNetworkOrNoWayToSearch) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  test::AvahiSandbox sandbox;
  ASSERT_TRUE(sandbox.error().empty()) << sandbox.error();

  // Loopback alone: nothing else to find a TV on.
  DeviceDetectionCheck::Result result = DeviceDetectionCheck::check();
  EXPECT_TRUE(result.noLocalNetwork);
  EXPECT_EQ(result.castSearchFailure, "");
  {
    test::VethPair lan("crvndd0", "crvndd1", "10.77.41.1/24");
    ASSERT_TRUE(lan.ok());
    result = DeviceDetectionCheck::check();
    EXPECT_TRUE(result.ok()) << result.castSearchFailure;
  }

  sandbox.stopDaemon();
  result = DeviceDetectionCheck::check();
  EXPECT_NE(result.castSearchFailure.find("avahi-daemon is not running"), std::string::npos)
      << result.castSearchFailure;

  sandbox.stopBus();
  result = DeviceDetectionCheck::check();
  EXPECT_NE(result.castSearchFailure.find("system message bus"), std::string::npos)
      << result.castSearchFailure;
}
