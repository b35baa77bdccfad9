// The device selection's first use starts the device layer without holding
// the main queue: the windows can show while the capability document loads
// and the services start, and the lists follow once they have.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/engine/DMRManager.h"
#include "app/engine/MirroringEngine.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/app/engine/MirroringEngineFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::enginetest {
namespace {

using namespace std::chrono_literals;

// Services whose capability document loads only once the test lets it (or
// after a bound), noting the thread of each step.
class GatedServices final : public CRVNDeviceLayerServices {
 public:
  void setDefaultDevicesList() override {
    record();
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 3s, [this] { return open_; });
  }
  void startServiceManager() override {
    record();
    std::lock_guard lock(mutex_);
    serviceManagerStarted_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool serviceManagerStarted() {
    std::lock_guard lock(mutex_);
    return serviceManagerStarted_;
  }
  bool ranOn(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
  }

 private:
  void record() {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  bool serviceManagerStarted_ = false;
  std::vector<std::thread::id> threads_;
};

TEST(DMRManagerStart, TheFirstUseReturnsBeforeTheDeviceLayerHasStartedAndTheListsFollowIt) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  test::TempHome home;
  test::FakeMainLoop loop;
  auto registry = std::make_shared<FakeRegistry>();
  ForwardingRegistry::install(registry);
  auto services = std::make_shared<GatedServices>();
  CorvaneTVPrivate::setServices(services);

  auto dmr = DMRManager::sharedInstance();  // on the main queue's thread, as the windows make it
  const bool startedBeforeReturn = services->serviceManagerStarted();
  services->open();
  EXPECT_FALSE(startedBeforeReturn) << "the device layer started on the main queue";
  EXPECT_FALSE(dmr->isDeviceLayerStarted());

  ASSERT_TRUE(waitForDeviceLayerStart(*dmr, [&] { loop.runUntilIdle(); }));
  EXPECT_TRUE(services->serviceManagerStarted());
  EXPECT_FALSE(services->ranOn(std::this_thread::get_id()));
  EXPECT_EQ(CorvaneTV::delegate(), MirroringEngine::sharedInstance().get());
  // Started, the lists follow the detected devices.
  auto cast = std::make_shared<TestDevice>("a", CRVNRendererType::Chromecast, "CAST", "10.0.0.1", "TV");
  registry->setDevices({cast});
  CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(1);
  ASSERT_EQ(dmr->supportedDevices().size(), 1u);
  EXPECT_EQ(dmr->supportedDevices()[0], cast);
  registry->setDevices({});
  CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(0);
  loop.runUntilIdle();
}

}  // namespace
}  // namespace crvn::enginetest
