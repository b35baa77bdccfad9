#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/corvanetvsdk/facade/DeviceLayerReset.h"
#include "tests/corvanetvsdk/facade/FakeNeighbours.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A feature record whose switches a test sets.
struct SwitchableFeatures final : FeatureProtocol {
  bool roku = false, cast = true, lg = false, samsung = false, raz = true, fireTV = false;
  std::string lgNativeID;
  bool ROKU_SUPPORT() const override { return roku; }
  std::string rokuAppID() const override { return "731402"; }
  bool CHROMECAST_SUPPORT() const override { return cast; }
  std::string CCAppID() const override { return "C07A2E51"; }
  bool LGNATIVE_SUPPORT() const override { return lg; }
  std::string LGNativeID() const override { return lgNativeID; }
  bool SAMSUNGNATIVE_SUPPORT() const override { return samsung; }
  std::string samsungID, samsungStoreID;
  std::string SamsungNativeID() const override { return samsungID; }
  std::string SamsungNativeIDWAS() const override { return samsungStoreID; }
  bool FIRETV_SUPPORT() const override { return fireTV; }
  std::string FireTVID() const override { return ""; }
  std::string FireTVDialID() const override { return ""; }
  std::string FireTVFlingPackageName() const override { return ""; }
  std::string FireTVFlingASIN() const override { return ""; }
  bool RAZ_SUPPORT() const override { return raz; }
};

// A host that answers the members it is told to and records the alerts.
class AlertHost final : public CorvaneTVDelegate {
 public:
  explicit AlertHost(CallLog& log) : log_(log) {}
  std::vector<CorvaneTVDelegateMember> answers;
  bool showsAlertsItself = false;
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return std::find(answers.begin(), answers.end(), member) != answers.end();
  }
  bool showSDKAlertForType(int32_t type) override {
    log_.add("host showSDKAlertForType " + std::to_string(type));
    return showsAlertsItself;
  }
  // A lost device's alert is logged with " [lost UUID]" after its words.
  void alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject& subject) override {
    const bool lost = subject.kind == CRVNAlertSubject::Kind::deviceLost;
    log_.add("host alert " + std::to_string(type) + " " + title + " / " + message +
             (lost ? " [lost " + subject.deviceUUID + "]" : ""));
  }
  void deviceAnswersAgain(const CRVNAlertSubject& subject) override {
    log_.add("host deviceAnswersAgain " + subject.deviceUUID + " " + subject.deviceName + " at " +
             subject.deviceHost);
  }
  void willStartPlayURL() override { log_.add("host willStartPlayURL"); }
  void updateTransportStatus(int32_t status) override {
    log_.add("host updateTransportStatus " + std::to_string(status));
  }

 private:
  CallLog& log_;
};

// Real peers answer in real time: runs the fake main loop in step with it
// until the condition holds; false when it did not within the limit.
inline bool runInRealTimeUntil(FakeMainLoop& loop, const std::function<bool()>& condition,
                               std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < limit; waited += 20ms) {
    loop.advance(20ms);
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Collects the playlists posted for the current renderer.
class PlaylistRecorder {
 public:
  PlaylistRecorder() {
    NotificationCenter::defaultCenter().addObserver(
        this, CRVN_SET_RENDERER_PLAYLIST, nullptr,
        [this](const Notification& n) { playlists.push_back(n.sharedObjectAs<CRVNMediaPlayList>()); });
  }
  ~PlaylistRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::vector<std::shared_ptr<CRVNMediaPlayList>> playlists;  // main queue only
};

// Each test has a device layer of its own with every neighbour faked, the
// core started with the given switches, and a fake main loop.
class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDeviceLayer();
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  }
  void TearDown() override {
    loop.runUntilIdle();
    resetDeviceLayerAndNeighbours();
  }
  void start(std::unique_ptr<FeatureProtocol> features = std::make_unique<SwitchableFeatures>()) {
    CorvaneTV::startWithDelegate(&host, std::move(features));
    loop.runUntilIdle();
    neighbours.log.clear();
  }
  std::shared_ptr<FamilyDevice> device(std::string uuid, CRVNRendererType type, std::string alias = "",
                                       std::string host = "", std::string name = "") {
    return std::make_shared<FamilyDevice>(neighbours.log, std::move(uuid), type, std::move(alias),
                                          std::move(host), std::move(name));
  }
  std::vector<std::string> calls() { return neighbours.log.calls(); }

  FakeNeighbours neighbours;
  AlertHost host{neighbours.log};
  TempHome home;
  FakeMainLoop loop;
};

}  // namespace crvn::test
