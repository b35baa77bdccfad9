#include "tests/corvanetvsdk/facade/DeviceLayerWiringFixture.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"

namespace crvn::test {

void DeviceLayerWiringTest::SetUp() {
  if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  prepareWiredDeviceLayer();
  lan = std::make_unique<VethPair>("crvn0", "crvn0p", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan->ok());
  // No system bus: the Cast scan can never reach an Avahi daemon outside the test.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  CRVNDeviceLayerWiring::install(media.path());
  host.answers = {CorvaneTVDelegateMember::showSDKAlertForType, CorvaneTVDelegateMember::alertFromSDK};
  CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
  CorvaneTV_DevicesAndMedia::sharedInstance();
  loop.runUntilIdle();
  log.clear();
}

void DeviceLayerWiringTest::TearDown() {
  if (lan) endWiredDeviceLayer(loop);
}

bool DeviceLayerWiringTest::runUntil(const std::function<bool()>& condition) {
  for (int round = 0; round < 2000; ++round) {
    loop.runUntilIdle();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace crvn::test
