// A Cast receiver lost during its session, through the device layer as the
// program wires it: the Cast controller's report reaches the host through
// the facade.
#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/DeviceLayerWiringFixture.h"
#include "tests/support/CastReceiverPeer.h"

using namespace crvn;
using namespace crvn::test;
using Calls = std::vector<std::string>;
using CastLossWiringTest = DeviceLayerWiringTest;

namespace {

constexpr char kUUID[] = "cafe0002cafe0002cafe0002cafe0002";

}  // namespace

// The receiver's service name is not its name for the user: the host hears
// of the loss once, naming the TV as the device lists do, and as the loss of
// the device of that uuid.
TEST_F(CastLossWiringTest, ALostReceiverIsToldByItsListedNameAsTheLossOfItsDevice) {
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  auto receiver = std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.name = "Living Room TV", .uuid = kUUID});
  ASSERT_TRUE(receiver->ready());
  auto record = std::make_shared<OCDevice>("127.0.0.1", 8009);
  record->friendlyName = "Chromecast-5e1ec7ed5e1ec7ed5e1ec7ed5e1ec7ed";
  auto controller = ChromecastController::sharedInstance();
  controller->deviceDidComeOnline(record);
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID) != nullptr; }));
  auto cast = std::dynamic_pointer_cast<ChromecastDevice>(CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID));
  ASSERT_TRUE(cast);
  controller->playOnDevice(cast, "http://127.0.0.1:9/movie.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCConnectionNamespace, "CONNECT")));
  log.clear();

  receiver.reset();
  const std::string alert = std::string("host alert 7 Living Room TV is no longer available / ") +
                            ChromecastController::kLostReceiverMessage + " [lost " + kUUID + "]";
  ASSERT_TRUE(runUntil([&] { return log.calls().size() >= 2; })) << testing::PrintToString(log.calls());
  EXPECT_EQ(log.calls(), (Calls{"host showSDKAlertForType 2", alert}));
  controller->disconnect();
}
