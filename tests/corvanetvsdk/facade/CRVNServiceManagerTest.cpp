#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/HttpRecorder.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

namespace {
using ServiceManagerTest = FacadeTest;
}  // namespace

TEST_F(ServiceManagerTest, TheApplicationsRecordStartsTheServicesInOrderOnce) {
  CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
  EXPECT_EQ(calls(), (Calls{"HTTP server start", "proxy start (network thread running)",
                            "Cast setAppID C07A2E51", "RAZFinder onlyInstance", "UPnP start"}));
  // The Cast scan was queued on the main queue and runs after the current work.
  loop.runUntilIdle();
  EXPECT_EQ(calls().back(), "Cast scanChromecastDevices");
  EXPECT_NE(CRVNServiceManager::defaultManager().httpServer(), nullptr);
  EXPECT_EQ(CorvaneTV::HttpServerURL(), "http://10.77.0.1:8080");

  neighbours.log.clear();
  CRVNServiceManager::defaultManager().start();
  EXPECT_TRUE(calls().empty());
}

TEST_F(ServiceManagerTest, EachSwitchAddsItsStepAndTheUPnPSearchAlwaysRuns) {
  auto features = std::make_unique<SwitchableFeatures>();
  features->cast = false;
  features->raz = false;
  features->roku = true;
  features->samsung = true;
  features->lg = true;
  CorvaneTV::startWithDelegate(&host, std::move(features));
  loop.runUntilIdle();
  EXPECT_EQ(calls(), (Calls{"HTTP server start", "proxy start (network thread running)",
                            "Roku setRokuChannelID 731402", "SAMSUNGWSFinder onlyInstance",
                            "LG startConnectSDKSearch", "UPnP start"}));
}

TEST_F(ServiceManagerTest, StopDropsTheServerAndAStartAfterStopOrDiscoveryStopRunsTheServiceStartAgain) {
  auto& manager = CRVNServiceManager::defaultManager();
  manager.stop();  // before any start: nothing
  EXPECT_TRUE(calls().empty());
  start(std::make_unique<Features>());
  const auto first = manager.httpServer();

  manager.stop();
  EXPECT_EQ(calls(), (Calls{"HTTP server stop", "UPnP stop", "proxy stop"}));
  EXPECT_EQ(manager.httpServer(), nullptr);
  EXPECT_EQ(CorvaneTV::HttpServerURL(), std::nullopt);

  neighbours.log.clear();
  manager.start();
  EXPECT_EQ(calls(), (Calls{"HTTP server start", "proxy start (network thread running)",
                            "Cast setAppID C07A2E51", "UPnP start"}));
  EXPECT_NE(manager.httpServer(), first);

  neighbours.log.clear();
  manager.stopDeviceDiscovery();
  EXPECT_EQ(calls(), (Calls{"UPnP stopLookingForRenderers", "Cast stopScanningChromecastDevices"}));

  // The server of the earlier start stops before its successor starts.
  neighbours.log.clear();
  manager.start();
  EXPECT_EQ(calls(), (Calls{"HTTP server stop", "HTTP server start", "proxy start (network thread running)",
                            "Cast setAppID C07A2E51", "UPnP start"}));
}

TEST_F(ServiceManagerTest, RefreshReplacesOnlyAServerThatDoesNotAnswer) {
  HttpRecorder answering;
  ASSERT_TRUE(answering.running()) << answering.error();
  struct Case {
    std::string url;
    Calls expected;
    bool replaced;
  };
  const Case cases[] = {
      {answering.baseUrl(), {"UPnP searchForRenderers"}, false},
      {"http://127.0.0.1:1", {"HTTP server stop", "HTTP server start", "UPnP searchForRenderers"}, true},
  };
  for (const Case& c : cases) {
    neighbours.serverURL = c.url;
    CRVNServiceManager::defaultManager().stop();
    CRVNServiceManager::defaultManager().start();
    loop.runUntilIdle();
    const auto before = CRVNServiceManager::defaultManager().httpServer();
    neighbours.log.clear();
    CorvaneTV::refreshServices();
    EXPECT_EQ(calls(), c.expected) << c.url;
    EXPECT_EQ(CRVNServiceManager::defaultManager().httpServer() != before, c.replaced) << c.url;
  }
  ASSERT_EQ(answering.requests().size(), 1u);
  EXPECT_EQ(answering.requests()[0].method, "HEAD");
}

TEST_F(ServiceManagerTest, RefreshAfterStopStartsNoServer) {
  neighbours.serverURL = "http://127.0.0.1:1";  // would not answer
  start(std::make_unique<Features>());
  auto& manager = CRVNServiceManager::defaultManager();
  manager.stop();
  neighbours.log.clear();
  manager.refresh();
  EXPECT_EQ(calls(), Calls{"UPnP searchForRenderers"});
  EXPECT_EQ(manager.httpServer(), nullptr);
}

TEST_F(ServiceManagerTest, TheBackgroundStatesStopAndRestartTheServices) {
  auto& manager = CRVNServiceManager::defaultManager();
  EXPECT_EQ(manager.state(), 0);
  start(std::make_unique<Features>());
  loop.runUntilIdle();
  neighbours.log.clear();

  manager.prepareForBackgroundMode();
  EXPECT_EQ(manager.state(), 3);
  EXPECT_EQ(calls(), Calls{"registry haltPlaybackInBackgroundMode"});

  neighbours.log.clear();
  manager.enterBackgroundMode();
  EXPECT_EQ(manager.state(), 4);
  EXPECT_EQ(calls(), (Calls{"registry removePlatinumRendererDevicesAndReload 0 synchronized 1", "HTTP server stop",
                            "UPnP stop", "proxy stop"}));
  EXPECT_EQ(manager.httpServer(), nullptr);
  neighbours.log.clear();
  manager.refresh();  // in the background no server is started
  EXPECT_EQ(manager.httpServer(), nullptr);

  neighbours.log.clear();
  manager.applicationDidBecomeActive();
  manager.applicationWillResignActive();
  manager.applicationDidEnterBackground();
  EXPECT_TRUE(calls().empty());
  manager.applicationWillEnterForeground();
  EXPECT_EQ(manager.state(), 1);
  const Calls foreground = calls();
  ASSERT_FALSE(foreground.empty());
  EXPECT_EQ(foreground.front(), "registry restoreHaltedPlayback");
  EXPECT_NE(std::find(foreground.begin(), foreground.end(), "HTTP server start"), foreground.end());
  EXPECT_EQ(foreground.back(), "UPnP start");
  EXPECT_NE(manager.httpServer(), nullptr);

  neighbours.log.clear();
  manager.applicationWillEnterForeground();  // already in the foreground: nothing is started again
  EXPECT_TRUE(calls().empty());
  manager.stop();
  EXPECT_EQ(manager.state(), 0);
}

TEST_F(ServiceManagerTest, RefreshingTheDeviceListShowsNetworkActivityForFiveSeconds) {
  start();
  CorvaneTV_DevicesAndMedia::refreshDevices();
  EXPECT_EQ(calls(), Calls{"registry removePlatinumRendererDevicesAndReload 1"});
  EXPECT_EQ(CRVNCore::crvnCore().networkActivityCount(), 1);
  loop.advance(4900ms);
  EXPECT_EQ(CRVNCore::crvnCore().networkActivityCount(), 1);
  loop.advance(100ms);
  EXPECT_EQ(CRVNCore::crvnCore().networkActivityCount(), 0);
}

TEST_F(ServiceManagerTest, TheCoresOperationsReachTheServiceManagerAndTheRegistry) {
  start();
  CorvaneTV::loadDevices();
  CorvaneTV::enterBackground();
  CorvaneTV::reloadDevices();
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
  EXPECT_EQ(calls(), (Calls{"UPnP searchForRenderers", "UPnP stopLookingForRenderers",
                            "registry removePlatinumRendererDevicesAndReload 1", "HTTP server stop",
                            "UPnP stop", "proxy stop"}));
}
