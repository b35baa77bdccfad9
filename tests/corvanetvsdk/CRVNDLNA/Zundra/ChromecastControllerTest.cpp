#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

class ChromecastControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller = ChromecastController::create(mainQueuePtr());
    controller->setServerURLSource([] { return std::optional<std::string>("http://192.168.1.5:8080"); });
    // Failures are posted from device-manager threads: the record is locked,
    // and outlives the fixture for a delivery still under way at its end.
    NotificationCenter::defaultCenter().addObserver(this, "", nullptr,
                                                    [record = record](const Notification& notification) {
                                                      std::lock_guard lock(record->mutex);
                                                      record->posted.push_back(notification);
                                                    });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    // Let the last connection's queued steps finish before the process may
    // exit: a step still using OpenSSL then would race its clean-up at exit.
    auto manager = controller->deviceManager();
    controller.reset();
    if (manager) {
      manager->executeWorkAndWait([] {});
      manager->executeWorkAndWait([] {});
    }
  }
  size_t count(const char* name) const {
    std::lock_guard lock(record->mutex);
    size_t n = 0;
    for (const auto& notification : record->posted) n += notification.name() == name;
    return n;
  }
  Notification last() const {
    std::lock_guard lock(record->mutex);
    return record->posted.back();
  }
  struct Record {
    std::mutex mutex;
    std::vector<Notification> posted;
  };

  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  std::shared_ptr<ChromecastController> controller;
  std::shared_ptr<Record> record = std::make_shared<Record>();
  const CRVNPlaybackOptions forcedType{false, false, false, std::string("audio/mpeg"), std::nullopt};
  const CRVNPlaybackOptions nativeHLS{false, false, true, std::nullopt, std::nullopt};
};

}  // namespace

// A network change reloads a running search (its list starts again); once
// the search is stopped, as the services stop it at quit, a change neither
// empties the list nor lets the search take new receivers again.
TEST_F(ChromecastControllerTest, ANetworkChangeReloadsOnlyARunningSearch) {
  const auto receiverComesOnline = [this] {
    auto record = std::make_shared<OCDevice>("", 8009);  // no address: no description fetch
    record->friendlyName = "Kitchen";
    controller->receivers()->deviceDidComeOnline(record);
  };
  const auto networkChanged = [this] {
    CRVNNotifications::PostNotification(Notification(CRVNNetworkingWiFiIPAddressChangedNotification));
    loop.runUntilIdle();
  };
  controller->scanChromecastDevices();  // no daemon here: the search does not start, the list still works
  receiverComesOnline();
  ASSERT_EQ(controller->devices().size(), 1u);
  networkChanged();
  EXPECT_TRUE(controller->devices().empty());
  receiverComesOnline();
  EXPECT_EQ(controller->devices().size(), 1u);

  controller->stopScanningChromecastDevices();
  networkChanged();
  EXPECT_EQ(controller->devices().size(), 1u);
  receiverComesOnline();
  EXPECT_EQ(controller->devices().size(), 1u);
}

// The listed devices do not keep their controller: once its last user lets
// go, it stops answering network changes and the registry it was given.
TEST_F(ChromecastControllerTest, AControllerWithListedDevicesIsReleased) {
  controller->scanChromecastDevices();
  auto record = std::make_shared<OCDevice>("", 8009);  // no address: no description fetch
  record->friendlyName = "Kitchen";
  controller->receivers()->deviceDidComeOnline(record);
  ASSERT_EQ(controller->devices().size(), 1u);
  std::weak_ptr<ChromecastController> released = controller;
  controller.reset();
  EXPECT_TRUE(released.expired());
  controller = ChromecastController::create(mainQueuePtr());
}

// Announcements of many receivers at one address come from no real device:
// a few are listed, the rest ignored; another address has its own few.
TEST_F(ChromecastControllerTest, AtMostAFewReceiversAreListedAtOneAddress) {
  controller->scanChromecastDevices();
  const auto comesOnline = [this](const std::string& address, const std::string& name) {
    auto record = std::make_shared<OCDevice>(address, 8009);  // nothing answers there: the fetches fail
    record->friendlyName = name;
    controller->receivers()->deviceDidComeOnline(record);
  };
  for (int i = 0; i < 2 * int(ChromecastReceivers::kMaxDevicesPerAddress); ++i)
    comesOnline("127.0.0.2", "Hostile-" + std::to_string(i));
  EXPECT_EQ(controller->devices().size(), ChromecastReceivers::kMaxDevicesPerAddress);
  comesOnline("127.0.0.3", "Kitchen");
  EXPECT_EQ(controller->devices().size(), ChromecastReceivers::kMaxDevicesPerAddress + 1);
  controller->stopScanningChromecastDevices();
}

TEST_F(ChromecastControllerTest, DefaultAppIdComesFromTheSettings) {
  EXPECT_EQ(controller->appID(), CRVNSettings::kCastReceiverAppIDDefault);
  controller->setAppID("ABCDEF01");
  EXPECT_EQ(controller->appID(), "ABCDEF01");
}

TEST_F(ChromecastControllerTest, ScreenStreamLoadsTheSpiegelRoute) {
  auto target = controller->loadTargetFor("mirror://RizEvuzed?alias=CAST", forcedType);
  ASSERT_TRUE(target);
  const std::string token = CRVNStreamToken::screenToken();
  EXPECT_EQ(target->mediaURL, "http://192.168.1.5:8080/spiegel?alias=CAST&chunked=true&token=" + token);
  EXPECT_EQ(target->contentType, "video/mp4");
  target = controller->loadTargetFor("mirror://RizEvuzed", *CRVNPlaybackOptions::defaultOptions());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->mediaURL, "http://192.168.1.5:8080/spiegel?chunked=true&token=" + token);
  // The next mirroring's URL is its own.
  const std::string next = CRVNStreamToken::renewScreenToken();
  EXPECT_NE(next, token);
  target = controller->loadTargetFor("mirror://RizEvuzed?alias=CAST", forcedType);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->mediaURL, "http://192.168.1.5:8080/spiegel?alias=CAST&chunked=true&token=" + next);
}

TEST_F(ChromecastControllerTest, ScreenStreamWithoutServerURLLoadsNothing) {
  controller->setServerURLSource([] { return std::optional<std::string>(); });
  EXPECT_FALSE(controller->loadTargetFor("mirror://RizEvuzed?alias=CAST", forcedType));
}

TEST_F(ChromecastControllerTest, HlsAndOtherMedia) {
  auto target = controller->loadTargetFor("http://host/live.m3u8", nativeHLS);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->mediaURL, "http://host/live.m3u8");
  EXPECT_EQ(target->contentType, "application/vnd.apple.mpegurl");
  target = controller->loadTargetFor("http://host/song.mp3", forcedType);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->contentType, "audio/mpeg");
  target = controller->loadTargetFor("http://host/movie.mp4", *CRVNPlaybackOptions::defaultOptions());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->contentType, "video/mp4");
}

// Any host may announce receivers and say their goodbyes, as often as it
// likes: only a listed receiver that leaves (it stopped answering) makes the
// device lists change, 1.0 s later. A goodbye of one never listed (unknown,
// not described yet, or waiting behind a listed receiver whose uuid it
// repeats) or of a listed one changes nothing.
TEST_F(ChromecastControllerTest, OnlyAListedReceiverGoingOfflinePostsAvailabilityOneSecondLater) {
  controller->scanChromecastDevices();  // no daemon here: the search does not start, the list still works
  const auto record = [](const std::string& name) {
    auto device = std::make_shared<OCDevice>("", 8009);  // no address: no description fetch
    device->friendlyName = name;
    return device;
  };
  for (const char* name : {"Undescribed", "Repeat", "Listed"})
    controller->receivers()->deviceDidComeOnline(record(name));
  for (const auto& device : controller->devices()) {
    const std::string name = device->gckDevice()->friendlyName;
    if (name == "Repeat")  // described with a uuid, never claimed: it waits behind that uuid's holder
      device->applyDescription(
          Dict{{"friendlyName", Dict{{"text", "TV"}}}, {"UDN", Dict{{"text", "uuid:u-1"}}}});
    if (name == "Listed")  // described without a uuid: listed as it is
      device->applyDescription(
          Dict{{"friendlyName", Dict{{"text", "Den"}}}, {"modelName", Dict{{"text", "D"}}}});
  }
  for (const char* name : {"Unknown", "Undescribed", "Repeat"})
    controller->receivers()->deviceDidGoOffline(record(name));
  loop.advance(seconds(5));
  EXPECT_EQ(count(ChromecastController::kAvailabilityChangedNotification), 0u);

  // A described receiver's goodbye removes nothing; it leaves when it stops answering.
  controller->receivers()->deviceDidGoOffline(record("Listed"));
  loop.advance(seconds(5));
  EXPECT_EQ(count(ChromecastController::kAvailabilityChangedNotification), 0u);
  for (const auto& device : controller->devices())
    if (device->gckDevice()->friendlyName == "Listed")
      controller->chromecastDeviceDidStopAnswering(device, true);
  loop.advance(seconds(0.9));
  EXPECT_EQ(count(ChromecastController::kAvailabilityChangedNotification), 0u);
  loop.advance(seconds(0.1));
  EXPECT_EQ(count(ChromecastController::kAvailabilityChangedNotification), 1u);
  EXPECT_FALSE(last().hasUserInfo());
  controller->stopScanningChromecastDevices();
}

// A receiver that stopped answering is searched for again only while its
// service is still announced: one that said its goodbye first (a look-alike
// that leaves) is missed no more, and no search is renewed for it.
TEST_F(ChromecastControllerTest, NoSearchIsRenewedForAReceiverWhoseAnnouncementHasGone) {
  auto& logger = CRVNLogger::instance();
  logger.reloadPathsForTesting();
  logger.prepare();
  controller->scanChromecastDevices();                 // no daemon here: the search finds nothing announced
  auto record = std::make_shared<OCDevice>("", 8009);  // no address: no description fetch
  record->friendlyName = "Look-alike";
  controller->receivers()->deviceDidComeOnline(record);
  ASSERT_EQ(controller->devices().size(), 1u);
  const auto device = controller->devices()[0];
  device->applyDescription(Dict{{"friendlyName", Dict{{"text", "TV"}}}, {"modelName", Dict{{"text", "M"}}}});
  auto goodbye = std::make_shared<OCDevice>("", 0);
  goodbye->friendlyName = "Look-alike";
  controller->receivers()->deviceDidGoOffline(goodbye);  // described: it stays until it stops answering
  controller->chromecastDeviceDidStopAnswering(device, true);
  EXPECT_TRUE(controller->devices().empty());
  loop.advance(ChromecastReceivers::kRenewSearchInterval * 4);
  logger.waitUntilWritten();
  std::ifstream in(logger.logDirURL() / "corvanetv.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("Searching again for Chromecast devices that stopped answering"), std::string::npos)
      << log;
  controller->stopScanningChromecastDevices();
  logger.closeLogFile();
}

TEST_F(ChromecastControllerTest, NewReceiversAreIgnoredWhileNotScanning) {
  controller->receivers()->deviceDidComeOnline(std::make_shared<OCDevice>("", 8009));
  EXPECT_TRUE(controller->devices().empty());
}

TEST_F(ChromecastControllerTest, ReceiverOfflineLeavesTheListByServiceName) {
  std::vector<std::string> removed;
  controller->setRendererRegistry(
      {.addMediaRenderer = {}, .removeDeviceWithUUID = [&](const std::string& uuid, const std::string&) {
         removed.push_back(uuid);
       }});
  controller->scanChromecastDevices();  // no daemon here: the search does not start, the list still works
  auto record = std::make_shared<OCDevice>("", 8009);  // no address: no description fetch
  record->friendlyName = "Kitchen";
  auto den = std::make_shared<OCDevice>("", 8009);
  den->friendlyName = "Den";
  controller->receivers()->deviceDidComeOnline(record);
  controller->receivers()->deviceDidComeOnline(record);  // reported again: still one receiver
  controller->receivers()->deviceDidComeOnline(den);
  ASSERT_EQ(controller->devices().size(), 2u);
  controller->devices()[0]->setUuid(std::string("u-1"));
  auto gone = std::make_shared<OCDevice>("", 0);
  gone->friendlyName = "Kitchen";
  controller->receivers()->deviceDidGoOffline(gone);
  loop.runUntilIdle();
  ASSERT_EQ(controller->devices().size(), 1u);
  EXPECT_EQ(controller->devices()[0]->gckDevice(), den);
  // It was never registered: its uuid may be another receiver's, which stays.
  EXPECT_TRUE(removed.empty());
}

TEST_F(ChromecastControllerTest, PlayCheckOfAnEarlierRequestDoesNothing) {
  // Nothing listens on the port: connections fail and are retried, no media plays.
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 9), controller);
  controller->playOnDevice(device, "http://host/a.mp4", "CorvaneTV", nullptr);
  loop.advance(seconds(10));
  controller->playOnDevice(device, "http://host/b.mp4", "CorvaneTV", nullptr);
  loop.advance(seconds(10));  // the first request's check: nothing
  EXPECT_EQ(count(ChromecastController::kStateChangedNotification), 0u);
  loop.advance(seconds(10));  // the second request's check: stop and disconnect
  EXPECT_EQ(count(ChromecastController::kStateChangedNotification), 1u);
}

TEST_F(ChromecastControllerTest, ARefusedStartIsTriedAgainUntilItsCheckAndToldOnce) {
  auto receiver = std::make_shared<OCDevice>("127.0.0.1", 9);
  receiver->friendlyName = "Chromecast-0123456789abcdef0123456789abcdef";  // the service name
  auto device = ChromecastDevice::initWithDevice(receiver, controller);
  device->setFriendlyName("Den");  // as the description names it, and the device lists
  device->setUuid("uuid-den");
  controller->playOnDevice(device, "http://host/a.mp4", "CorvaneTV", nullptr);
  // Failures come from the device manager's queue: let each arrive before the clock moves.
  auto settle = [&] {
    for (int i = 0; i < 200; ++i) {
      if (auto manager = controller->deviceManager()) manager->executeWorkAndWait([] {});
      loop.runUntilIdle();
    }
  };
  auto failuresPosted = [&] {
    std::vector<Dict> found;
    std::lock_guard lock(record->mutex);
    for (const Notification& notification : record->posted)
      if (notification.name() == ChromecastController::kPlaybackFailureNotification)
        found.push_back(notification.userInfo());
    return found;
  };
  settle();
  // Each refused connection comes back over the network: a slow machine may
  // report one after the clock has moved on, and its retry comes that much
  // later. The clock moves until the end is told, within bounds.
  for (int second = 0; second < 120 && failuresPosted().empty(); ++second) {
    loop.advance(seconds(1));
    settle();
    if (second >= 60) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Refusals at 0, 1, 3, 7 and 15 s are tried again, without a word: the
  // start lost nothing. Its 20-second check ends the tries, and the user
  // hears once that the TV did not start playing, with the receiver's name
  // as the device lists show it; the alert says which device it is (uuid,
  // friendly name and host) and that it is no loss.
  const std::vector<Dict> failures = failuresPosted();
  ASSERT_EQ(failures.size(), 1u);
  const Dict& info = failures[0];
  EXPECT_EQ(*info.find(ChromecastController::kFailureAlertHeaderKey), Value("Den did not start playing"));
  EXPECT_EQ(*info.find(ChromecastController::kFailureAlertMessageKey),
            Value(ChromecastController::kNotStartedMessage));
  EXPECT_EQ(*info.find(ChromecastController::kFailureDeviceUUIDKey), Value("uuid-den"));
  EXPECT_EQ(*info.find(ChromecastController::kFailureDeviceNameKey), Value("Den"));
  EXPECT_EQ(*info.find(ChromecastController::kFailureDeviceHostKey), Value("127.0.0.1"));
  EXPECT_EQ(*info.find(ChromecastController::kFailureDeviceLostKey), Value(false));
}

// The statuses of the current session are posted with their duration; those
// of a session that a newer one replaced are not.
TEST_F(ChromecastControllerTest, StateNotificationCarriesTheStatusAndDurationOfTheCurrentSession) {
  // Nothing listens on the port: the sessions' connections fail.
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 9), controller);
  controller->playOnDevice(device, "http://host/a.mp4", "CorvaneTV", nullptr);
  const auto session = controller->currentSession();
  ASSERT_TRUE(session);
  auto info = std::make_shared<OCMediaInformation>("u", 2, "video/mp4", Value(), 42.0);
  const auto receiver = OCDefaultMediaReceiverController::init();
  session->mediaReceiverControllerMediaStatusDidUpdate(*receiver, std::make_shared<OCMediaStatus>(3, info));
  ASSERT_EQ(count(ChromecastController::kStateChangedNotification), 1u);
  const Dict userInfo = last().userInfo();
  EXPECT_EQ(userInfo.find(ChromecastController::kRendererStateKey)->operator[]("playerState"), Value(0));
  EXPECT_EQ(*userInfo.find(ChromecastController::kCurrentMediaDurationKey), Value(42.0));
  session->mediaReceiverControllerMediaStatusDidUpdate(
      *receiver,
      std::make_shared<OCMediaStatus>(3, std::make_shared<OCMediaInformation>("u", 2, "", Value(), 0)));
  EXPECT_FALSE(last().userInfo().contains(ChromecastController::kCurrentMediaDurationKey));

  // A disconnect ends the session: what it reports later changes nothing.
  controller->disconnect();
  const size_t posted = count(ChromecastController::kStateChangedNotification);
  session->mediaReceiverControllerMediaStatusDidUpdate(*receiver, std::make_shared<OCMediaStatus>(3, info));
  EXPECT_EQ(count(ChromecastController::kStateChangedNotification), posted);
}
