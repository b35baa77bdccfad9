#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// A host that answers what it is told to and records, in one sequence, every
// status it hears and every public notification of the core.
class RecordingHost final : public CorvaneTVDelegate {
 public:
  std::vector<CorvaneTVDelegateMember> answers{CorvaneTVDelegateMember::corvanetvStatusChanged};
  bool showsAlertsItself = false;

  RecordingHost() {
    // By name: making the core here would come before the test installs its services.
    for (const char* name : {CorvaneTVStatusChangedNotification, CorvaneTVDidStartNetworkActivityNotification,
                             CorvaneTVDidStopNetworkActivityNotification, CorvaneTVDidCancelDeviceSelection,
                             CorvaneTVDidStopPlayingContent, CorvaneTVButtonNeedsLayoutNotification,
                             CorvaneTVPlaybackStarted})
      NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this](const Notification& n) {
        if (n.objectId() == &CorvaneTVPrivate::sharedInstance()) record(n.name());
      });
  }
  ~RecordingHost() override { NotificationCenter::defaultCenter().removeObserver(this); }

  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return std::find(answers.begin(), answers.end(), member) != answers.end();
  }
  void corvanetvStatusChanged(int32_t status) override { record("status " + std::to_string(status)); }
  bool showSDKAlertForType(int32_t type) override {
    record("showSDKAlertForType " + std::to_string(type));
    return showsAlertsItself;
  }
  void alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject&) override {
    record("alert " + std::to_string(type) + " " + title + " / " + message);
  }

  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class RecordingServices final : public CRVNDeviceLayerServices {
 public:
  bool storedList = false;
  std::vector<std::string> calls;
  bool hasStoredCapabilityList() override { return storedList; }
  void applyBuiltInCapabilityList() override { calls.push_back("applyBuiltInCapabilityList"); }
  void setDefaultDevicesList() override { calls.push_back("setDefaultDevicesList"); }
  void startServiceManager() override { calls.push_back("startServiceManager"); }
};

// Services whose capability document loads only once the test lets it, and
// that note the thread of each step.
class GatedServices final : public CRVNDeviceLayerServices {
 public:
  void setDefaultDevicesList() override {
    record("setDefaultDevicesList");
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 30s, [this] { return open_; });
  }
  void startServiceManager() override { record("startServiceManager"); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  bool ranOn(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    return std::find(threads_.begin(), threads_.end(), thread) != threads_.end();
  }

 private:
  void record(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::vector<std::string> steps_;
  std::vector<std::thread::id> threads_;
};

std::string logText() {
  CRVNLogger::instance().waitUntilWritten();
  std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test has a core of its own, not started, and a network service that
// knows no address yet, in a network namespace of its own.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::resetDeviceLayer();
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    CRVNNetworking::instance().resetForTesting();
    services = std::make_shared<RecordingServices>();
    CorvaneTVPrivate::setServices(services);
  }
  void TearDown() override {
    loop.runUntilIdle();
    CRVNNetworking::instance().stop();
    test::resetDeviceLayer();
  }
  // Runs the network service's one-second poll on the fake clock and waits
  // for what it reported.
  void pollNetwork() {
    loop.advance(1s);
    CRVNNetworking::instance().networkThread()->sync([] {});
    loop.runUntilIdle();
  }

  // The host outlives the main loop, which drains what the namespace's
  // teardown still reports.
  RecordingHost host;
  test::TempHome home;
  test::FakeMainLoop loop;
  std::shared_ptr<RecordingServices> services;
};

}  // namespace

TEST_F(CoreTest, StartReportsStartingThenStartedEachBeforeItsNotificationAndRunsOnce) {
  test::VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  CorvaneTV::startWithDelegate(&host, std::make_unique<test::SwitchableFeatures>());
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 8", CorvaneTVStatusChangedNotification, "status 9",
                                                     CorvaneTVStatusChangedNotification}));
  EXPECT_EQ(services->calls,
            (std::vector<std::string>{"applyBuiltInCapabilityList", "setDefaultDevicesList", "startServiceManager"}));
  EXPECT_EQ(CorvaneTV::status(), 9);
  EXPECT_EQ(CRVNNetworking::instance().wifiIPAddress(), "10.77.0.1");

  RecordingHost other;
  CorvaneTV::startWithDocumentRoot("/elsewhere", &other, std::make_unique<test::SwitchableFeatures>());
  EXPECT_EQ(CorvaneTV::delegate(), &host);
  EXPECT_EQ(CorvaneTVPrivate::sharedInstance().documentRoot(), "");
  EXPECT_EQ(CorvaneTV::status(), 9);
  EXPECT_TRUE(other.events().empty());
  std::string log = logText();
  EXPECT_NE(log.find("] [CRVN WARNING] Framework started twice!\n"), std::string::npos);
  EXPECT_NE(log.find("] Framework started twice!\n"), std::string::npos);
  EXPECT_NE(log.find("CorvaneTV Linux SDK starting..."), std::string::npos);
  EXPECT_EQ(CorvaneTV::SDKVersion(), "not defined");
}

// A suite of its own: the start happens once per process.
class CoreStartOnQueueTest : public CoreTest {};

TEST_F(CoreStartOnQueueTest, FreesItsCallerAndKeepsTheOrderOfTheStartAndItsStatuses) {
  test::VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  auto gated = std::make_shared<GatedServices>();
  CorvaneTVPrivate::setServices(gated);
  bool started = false;
  CorvaneTV::startWithDelegateOnQueue(&host, std::make_unique<test::SwitchableFeatures>(),
                                      SerialQueue::create("start-test"), [&] { started = true; });
  // The caller has its answer while the capability document is still loading.
  EXPECT_EQ(CorvaneTV::delegate(), &host);
  ASSERT_NE(CorvaneTV::features(), nullptr);
  EXPECT_TRUE(CorvaneTV::features()->CHROMECAST_SUPPORT());
  for (int round = 0; round < 3000 && gated->steps().empty(); ++round) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gated->steps(), std::vector<std::string>{"setDefaultDevicesList"});
  loop.runUntilIdle();
  EXPECT_FALSE(started);
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 8", CorvaneTVStatusChangedNotification}));

  gated->open();
  for (int round = 0; round < 3000 && !started; ++round) {
    loop.runUntilIdle();
    if (!started) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(started);
  EXPECT_EQ(gated->steps(), (std::vector<std::string>{"setDefaultDevicesList", "startServiceManager"}));
  EXPECT_FALSE(gated->ranOn(std::this_thread::get_id()));
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 8", CorvaneTVStatusChangedNotification,
                                                     "status 9", CorvaneTVStatusChangedNotification}));
  EXPECT_EQ(CorvaneTV::status(), 9);

  bool startedAgain = false;
  CorvaneTV::startWithDelegateOnQueue(&host, std::make_unique<test::SwitchableFeatures>(),
                                      SerialQueue::create("start-test-again"), [&] { startedAgain = true; });
  loop.runUntilIdle();
  EXPECT_FALSE(startedAgain);
  EXPECT_NE(logText().find("] Framework started twice!\n"), std::string::npos);
}

TEST_F(CoreTest, LosingTheNetworkGivesSevenAndItsReturnRestoresTheStatus) {
  test::VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  CorvaneTV::startWithDelegate(&host, std::make_unique<test::SwitchableFeatures>());
  host.clear();

  ASSERT_EQ(test::runCommand({"ip", "addr", "del", "10.77.0.1/24", "dev", "va"}), 0);
  pollNetwork();
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 7", CorvaneTVStatusChangedNotification}));
  EXPECT_FALSE(CRVNNetworking::instance().wifiAvailable());
  EXPECT_EQ(CRVNNetworking::instance().wifiIPAddress(), "10.77.0.1");  // the last address is kept

  host.clear();
  ASSERT_EQ(test::runCommand({"ip", "addr", "add", "10.77.0.1/24", "dev", "va"}), 0);
  ASSERT_EQ(test::runCommand({"ip", "route", "add", "default", "via", "10.77.0.2", "dev", "va"}), 0);
  pollNetwork();
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 9", CorvaneTVStatusChangedNotification}));
  pollNetwork();
  EXPECT_EQ(host.events().size(), 2u);  // nothing changed since
}

TEST_F(CoreTest, StartedWithoutANetworkReportsSevenAndReachesStartedWhenTheNetworkComes) {
  services->storedList = true;
  CorvaneTV::startWithDelegate(&host, std::make_unique<test::SwitchableFeatures>());
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 7", CorvaneTVStatusChangedNotification}));
  EXPECT_EQ(services->calls, (std::vector<std::string>{"setDefaultDevicesList", "startServiceManager"}));

  host.clear();
  test::VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  pollNetwork();
  EXPECT_EQ(host.events(), (std::vector<std::string>{"status 9", CorvaneTVStatusChangedNotification}));
}

TEST_F(CoreTest, UploadResultBecomesAnAlertUnlessTheHostShowsItsOwn) {
  struct Case {
    bool answersShow, showsItself, answersAlert;
    const char* notification;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, true, true, CRVNLoggerLogSentNotification, {"showSDKAlertForType 3"}},
      {true, false, true, CRVNLoggerLogSentNotification,
       {"showSDKAlertForType 3", "alert 3 CorvaneTV log sent / Thank you for your cooperation!"}},
      {false, false, true, CRVNLoggerLogNotSentNotification,
       {"alert 3 CorvaneTV log file not sent. / An error occurred while sending log file. Please try again later."}},
      {false, false, false, CRVNLoggerLogNotSentNotification, {}},
  };
  CorvaneTV::startWithDelegate(&host, std::make_unique<test::SwitchableFeatures>());
  for (const auto& c : cases) {
    host.answers.clear();
    if (c.answersShow) host.answers.push_back(CorvaneTVDelegateMember::showSDKAlertForType);
    if (c.answersAlert) host.answers.push_back(CorvaneTVDelegateMember::alertFromSDK);
    host.showsAlertsItself = c.showsItself;
    host.clear();
    NotificationCenter::defaultCenter().post(Notification(c.notification, &CRVNLogger::instance()));
    EXPECT_EQ(host.events(), c.expected) << c.notification;
  }
}

TEST_F(CoreTest, InternalNotificationsAreRelayedAsPublicOnes) {
  CorvaneTVPrivate::sharedInstance();
  struct Case {
    const char* internal;
    const char* published;
  };
  for (const Case& c : {Case{CRVNDidStopPlayingContent, CorvaneTVDidStopPlayingContent},
                        Case{CRVNDidCancelDeviceSelection, CorvaneTVDidCancelDeviceSelection},
                        Case{CRVNButtonNeedsLayoutNotification, CorvaneTVButtonNeedsLayoutNotification}}) {
    host.clear();
    NotificationCenter::defaultCenter().post(Notification(c.internal));
    EXPECT_EQ(host.events(), std::vector<std::string>{c.published});
  }
  host.clear();
  CRVNNetworkIndicator::Show();
  CRVNNetworkIndicator::Hide();
  loop.runUntilIdle();
  EXPECT_EQ(host.events(), (std::vector<std::string>{CorvaneTVDidStartNetworkActivityNotification,
                                                     CorvaneTVDidStopNetworkActivityNotification}));
}
