#include <gtest/gtest.h>

#include <map>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNHostAlertSink.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"
#include "corvanetvsdk/facade/CRVNSamsungFinderAdapter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;
using Names = std::vector<std::string>;

namespace {

// The key under which earlier versions stored the last selected device's uuid.
constexpr const char* kStoredLastSelection = "LastSelectedDeviceUUID";
// The road of the devices these cases list and take back.
constexpr CRVNDeviceRoad kRegistryTestRoad = CRVNDeviceRoad::finders;

// A device of a family that reports its own renderer type.
class FamilyDevice final : public CRVNRendererDevice {
 public:
  CRVNRendererType mrType() const override { return storedMrType(); }
};

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    for (const char* name : {CRVN_RENDERER_DEVICES_CHANGED, CRVN_DEVICE_CHANGED})
      NotificationCenter::defaultCenter().addObserver(
          this, name, nullptr, [this](const Notification& n) { posted.push_back(n.name()); });
    registry.observeDevicesList(this, [this](const CRVNRendererRegistry::DeviceList& list) {
      Names names;
      for (const auto& device : list) names.push_back(device->friendlyName().value_or(""));
      observed.push_back(names);
    });
  }
  ~RegistryTest() override { NotificationCenter::defaultCenter().removeObserver(this); }

  static std::shared_ptr<CRVNRendererDevice> device(const std::string& uuid, const std::string& name,
                                                    std::optional<std::string> alias = "CAST") {
    auto made = std::make_shared<FamilyDevice>();
    made->setUuid(uuid);
    made->setFriendlyName(name);
    made->setAlias(std::move(alias));
    made->setMrType(CRVNRendererType::Chromecast);
    return made;
  }
  Names listed() const {
    Names names;
    for (const auto& device : registry.rendererDevices())
      names.push_back(device->friendlyName().value_or(""));
    return names;
  }
  Names drainPosted() {
    loop.runUntilIdle();
    return std::exchange(posted, {});
  }

  TempHome home;
  FakeMainLoop loop;
  CRVNMediaControllerWrapper registry{nullptr};
  Names posted;
  std::vector<Names> observed;
};

}  // namespace

TEST_F(RegistryTest, ListsSupportedDevicesOncePerUuidAndTellsItsObservers) {
  registry.addMediaRenderer(nullptr, kRegistryTestRoad);
  registry.addMediaRenderer(device("x", "No alias", std::nullopt), kRegistryTestRoad);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(drainPosted().empty());

  registry.addMediaRenderer(device("a", "Attic"), kRegistryTestRoad);
  registry.addMediaRenderer(device("b", "Bedroom"), kRegistryTestRoad);
  auto renamed = device("a", "Attic 2");
  registry.addMediaRenderer(renamed, kRegistryTestRoad);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(registry.rendererDevices()[0], renamed);
  // In the list's own order: a device of the same priority goes before those of other names.
  EXPECT_EQ(observed, (std::vector<Names>{{"Attic"}, {"Bedroom", "Attic"}, {"Attic 2", "Bedroom"}}));
  EXPECT_EQ(drainPosted(), Names{CRVN_RENDERER_DEVICES_CHANGED});  // coalesced by name

  registry.removeDeviceWithUUIDAtHost("unknown", "", kRegistryTestRoad);
  EXPECT_EQ(observed.size(), 3u);
  registry.removeDeviceWithUUIDAtHost("b", "", kRegistryTestRoad);
  EXPECT_EQ(listed(), Names{"Attic 2"});
  EXPECT_EQ(observed.back(), listed());
}

// What a device's arrival or leaving sets off (the observers of the list
// refresh the windows and log each device) is done for its host: a
// stranger's devices pay for it from the strangers' share of the log.
TEST_F(RegistryTest, ObserversWorkForTheHostOfTheDeviceThatCameOrLeft) {
  std::vector<bool> forStranger;
  registry.observeDevicesList(&forStranger, [&](const CRVNRendererRegistry::DeviceList&) {
    forStranger.push_back(PeerLogScope::isStrangerAtWork());
  });
  auto stranger = device("s", "Stranger's");
  stranger->setHost("10.0.0.11");
  auto local = device("l", "This computer's");
  local->setHost("127.0.0.1");
  registry.addMediaRenderer(stranger, kRegistryTestRoad);
  registry.addMediaRenderer(local, kRegistryTestRoad);
  registry.removeDeviceWithUUIDAtHost("s", "10.0.0.11", kRegistryTestRoad);
  registry.removeDeviceWithUUIDAtHost("l", "127.0.0.1", kRegistryTestRoad);
  EXPECT_EQ(forStranger, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(PeerLogScope::isStrangerAtWork());
}

TEST_F(RegistryTest, TheCurrentDeviceFollowsItsRecordAndGoesWithIt) {
  registry.addMediaRenderer(device("a", "Attic"), kRegistryTestRoad);
  registry.addMediaRenderer(device("b", "Bedroom"), kRegistryTestRoad);
  drainPosted();

  EXPECT_TRUE(registry.setCurrentDeviceWithUUID("b", false));
  EXPECT_EQ(drainPosted(), Names{CRVN_DEVICE_CHANGED});
  EXPECT_TRUE(registry.setCurrentDeviceWithUUID("b", false));  // already current: nothing happens
  EXPECT_TRUE(drainPosted().empty());

  // A new record of the current device stays current; a device listed before it does not move it.
  auto again = device("b", "Bedroom");
  registry.addMediaRenderer(again, kRegistryTestRoad);
  registry.addMediaRenderer(device("c", "Cellar"), kRegistryTestRoad);
  EXPECT_EQ(registry.currentDevice(), again);
  ASSERT_NE(registry.currentMediaRenderer(), nullptr);
  EXPECT_EQ(registry.currentMediaRenderer()->uuid(), "b");  // the device's renderer, made at its selection

  EXPECT_FALSE(registry.setCurrentDeviceWithUUID("gone", false));
  EXPECT_EQ(registry.currentDevice(), again);

  drainPosted();
  registry.removeDeviceWithUUIDAtHost("b", "", kRegistryTestRoad);
  EXPECT_EQ(registry.currentDevice(), nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(posted, (Names{CRVN_DEVICE_CHANGED, CRVN_RENDERER_DEVICES_CHANGED}));
}

namespace {

// A control point that knows the renderers it is told of and records what
// the registry asks of it.
class RecordingControlPoint final : public CRVNUPnPControlPoint {
 public:
  PLT_DeviceDataReference findRendererByUUID(const std::string& uuid) override {
    if (uuid != known) return nullptr;
    static char token;
    return handle ? handle
                  : handle = PLT_DeviceDataReference(std::make_shared<char>(),
                                                     reinterpret_cast<PLT_DeviceData*>(&token));
  }
  void removeDeviceByReference(const PLT_DeviceDataReference& device) override {
    calls.push_back(device == handle ? "remove held" : "remove other");
  }
  void inspectDeviceAgain(const PLT_DeviceDataReference& device) override {
    calls.push_back(device == handle ? "inspect held" : "inspect other");
  }
  bool isRunning() const override { return running; }
  void removeRendererRootDevices(bool reload, bool synchronized) override {
    calls.push_back(std::string("remove root devices") + (reload ? " reload" : "") +
                    (synchronized ? " synchronized" : ""));
  }
  std::string known;
  bool running = true;
  PLT_DeviceDataReference handle;
  std::vector<std::string> calls;
};

// The engine's host as far as these tests need it: the renderers' calls up
// about retirement, the current renderer and the kept playback state reach
// the registry under test.
class RetiringHost final : public CRVNRendererEngineHost {
 public:
  explicit RetiringHost(std::weak_ptr<CRVNMediaControllerWrapper> registry)
      : registry_(std::move(registry)) {}
  void removeMediaRendererWithUUID(const std::string& uuid) override {
    if (auto registry = registry_.lock()) registry->removeMediaRendererWithUUID(uuid);
  }
  std::shared_ptr<CRVNMediaRenderer> currentMediaRenderer() override {
    auto registry = registry_.lock();
    return registry ? registry->currentRenderer() : nullptr;
  }
  std::optional<LastRequested> takeLastRequested() override {
    auto registry = registry_.lock();
    auto taken = registry ? registry->takeLastRequested() : std::nullopt;
    if (!taken) return std::nullopt;
    return LastRequested{.uri = taken->first, .mediaItem = taken->second};
  }
  std::shared_ptr<CRVNMediaPlayList> storedPlaylistForMediaRenderer(const std::string& uuid) override {
    auto registry = registry_.lock();
    return registry ? registry->storedPlaylistForMediaRenderer(uuid) : nullptr;
  }
  void clearPlaybackInfoForRenderer(const std::string& uuid) override {
    if (auto registry = registry_.lock()) registry->clearPlaybackInfoForRenderer(uuid);
  }

 private:
  std::weak_ptr<CRVNMediaControllerWrapper> registry_;
};

// The alerts the registry gives its host, with whether the current renderer
// still ran when each came.
class RegistryAlertRecorder final : public CRVNHostAlertSink {
 public:
  explicit RegistryAlertRecorder(std::weak_ptr<CRVNMediaControllerWrapper> registry)
      : registry_(std::move(registry)) {}
  std::optional<bool> showSDKAlertForType(int32_t) override { return false; }
  bool alertFromSDK(const std::string& title, const std::string& message, int32_t type,
                    const CRVNAlertSubject& subject) override {
    auto registry = registry_.lock();
    auto renderer = registry ? registry->currentRenderer() : nullptr;
    alerts.push_back(std::to_string(type) + " " + title + " / " + message + " [" +
                     (subject.kind == CRVNAlertSubject::Kind::deviceLost ? "lost " : "") +
                     subject.deviceUUID + " at " + subject.deviceHost +
                     (renderer && !renderer->finishing() ? ", playing]" : "]"));
    return true;
  }
  std::vector<std::string> alerts;

 private:
  std::weak_ptr<CRVNMediaControllerWrapper> registry_;
};

class RegistryRendererTest : public ::testing::Test {
 protected:
  RegistryRendererTest() { CRVNRendererEngineHost::install(std::make_shared<RetiringHost>(registry)); }
  ~RegistryRendererTest() override { CRVNRendererEngineHost::install(nullptr); }

  static std::shared_ptr<CRVNRendererDevice> device(const std::string& uuid, CRVNRendererType type) {
    auto made = std::make_shared<FamilyDevice>();
    made->setUuid(uuid);
    made->setFriendlyName("TV " + uuid);
    made->setHost("10.0.0." + std::to_string(uuid.size()));
    made->setAlias(type == CRVNRendererType::Chromecast ? "CAST" : "TestTV");
    made->setMrType(type);
    return made;
  }

  TempHome home;
  FakeMainLoop loop;
  std::shared_ptr<RecordingControlPoint> controlPoint = std::make_shared<RecordingControlPoint>();
  std::shared_ptr<CRVNMediaControllerWrapper> registry =
      std::make_shared<CRVNMediaControllerWrapper>(controlPoint);
};

}  // namespace

TEST_F(RegistryRendererTest, ASelectedDeviceKeepsItsRendererAndRetiredRenderersAreTheLastTwo) {
  for (const char* uuid : {"a", "bb", "ccc", "dddd"})
    registry->addMediaRenderer(device(uuid, CRVNRendererType::Chromecast), kRegistryTestRoad);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  auto first = registry->currentRenderer();
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("bb", false));
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  EXPECT_EQ(registry->currentRenderer(), first);  // reused, not made twice
  EXPECT_EQ(registry->liveRendererCount(), 2u);

  for (const char* uuid : {"a", "bb", "ccc", "dddd"}) {
    registry->setCurrentDeviceWithUUID(uuid, false);
    // Finishes its renderer, which retires.
    registry->removeDeviceWithUUIDAtHost(uuid, *device(uuid, CRVNRendererType::Chromecast)->host(),
                                         kRegistryTestRoad);
    loop.runUntilIdle();
  }
  EXPECT_EQ(registry->liveRendererCount(), 0u);
  EXPECT_EQ(registry->deadRendererCount(), 2u);
  EXPECT_EQ(registry->currentDevice(), nullptr);
  EXPECT_EQ(registry->currentDeviceIndex(), -1);
}

TEST_F(RegistryRendererTest, RemovingAnotherDeviceKeepsTheCurrentOne) {
  for (const char* uuid : {"a", "bb", "ccc"})
    registry->addMediaRenderer(device(uuid, CRVNRendererType::Chromecast), kRegistryTestRoad);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("ccc", false));
  const auto current = registry->currentDevice();
  registry->removeDeviceWithUUIDAtHost("a", "10.0.0.1", kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), current);
  registry->removeDeviceWithUUIDAtHost("bb", "10.0.0.2", kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), current);
  EXPECT_EQ(registry->deviceAtIndex(registry->currentDeviceIndex()), current);
}

// A new record of the current device from its own address replaces it and
// keeps its renderer. Anyone on the network can announce a listed device's
// uuid, of any family. Where a Cast receiver is one of the two, nothing tells
// which is the TV: a record from another host is listed beside it, for the
// user to pick, but takes neither its place nor its renderer, and its leaving
// takes nothing else with it. A record of a listed UPnP renderer's uuid from
// another host is not listed while that one is.
TEST_F(RegistryRendererTest, ARecordFromAnotherHostTakesNoListedDevicesPlace) {
  registry->addMediaRenderer(device("a", CRVNRendererType::Chromecast), kRegistryTestRoad);
  registry->addMediaRenderer(device("bb", CRVNRendererType::Chromecast), kRegistryTestRoad);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  const auto first = registry->currentRenderer();
  auto sameAddress = device("a", CRVNRendererType::Chromecast);
  registry->addMediaRenderer(sameAddress, kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), sameAddress);
  EXPECT_EQ(registry->currentRenderer(), first);

  controlPoint->known = "a";  // the UPnP record's kit data
  for (const auto type : {CRVNRendererType::DLNA, CRVNRendererType::Roku, CRVNRendererType::NativeApp,
                          CRVNRendererType::RAZ, CRVNRendererType::Chromecast}) {
    SCOPED_TRACE(int(type));
    auto elsewhere = device("a", type);
    elsewhere->setHost("10.0.0.9");
    registry->addMediaRenderer(elsewhere, kRegistryTestRoad);
    loop.runUntilIdle();
    EXPECT_EQ(registry->currentDevice(), sameAddress);
    EXPECT_EQ(registry->currentRenderer(), first);
    EXPECT_FALSE(first->finishing());
    EXPECT_EQ(registry->rendererDeviceWithHost("10.0.0.9"), elsewhere);
    EXPECT_EQ(registry->rendererDeviceWithHost("10.0.0.1"), sameAddress);
    EXPECT_EQ(registry->rendererDevices().size(), 3u);
    // Picking it selects it, with a renderer of its own; the TV is picked back.
    ASSERT_TRUE(registry->setCurrentDevice(elsewhere, false));
    EXPECT_NE(registry->currentRenderer(), first);
    ASSERT_TRUE(registry->setCurrentDevice(sameAddress, false));
    EXPECT_EQ(registry->currentRenderer(), first);
    // Its leaving takes nothing else with it.
    registry->removeDeviceWithUUIDAtHost("a", "10.0.0.9", kRegistryTestRoad);
    loop.runUntilIdle();
    EXPECT_EQ(registry->currentDevice(), sameAddress);
    EXPECT_EQ(registry->currentRenderer(), first);
    EXPECT_FALSE(first->finishing());
    EXPECT_EQ(registry->rendererDevices().size(), 2u);
  }

  // A UPnP renderer's uuid from another host, while that one is listed.
  registry->addMediaRenderer(device("ccc", CRVNRendererType::DLNA), kRegistryTestRoad);
  auto upnpElsewhere = device("ccc", CRVNRendererType::DLNA);
  upnpElsewhere->setHost("10.0.0.9");
  registry->addMediaRenderer(upnpElsewhere, kRegistryTestRoad);
  EXPECT_EQ(registry->rendererDeviceWithHost("10.0.0.9"), nullptr);
  EXPECT_EQ(registry->rendererDevices().size(), 3u);
  registry->removeDeviceWithUUIDAtHost("ccc", "10.0.0.9", kRegistryTestRoad);
  EXPECT_EQ(registry->rendererDevices().size(), 3u);

  // The TV's look-alike stays when the TV leaves, and the current choice goes with the TV.
  auto lookAlike = device("a", CRVNRendererType::Chromecast);
  lookAlike->setHost("10.0.0.9");
  registry->addMediaRenderer(lookAlike, kRegistryTestRoad);
  registry->removeDeviceWithUUIDAtHost("a", "10.0.0.1", kRegistryTestRoad);
  loop.runUntilIdle();
  EXPECT_EQ(registry->rendererDeviceWithHost("10.0.0.9"), lookAlike);
  EXPECT_EQ(registry->rendererDevices().size(), 3u);
  EXPECT_EQ(registry->currentDevice(), nullptr);
  EXPECT_EQ(registry->currentRenderer(), nullptr);
  EXPECT_TRUE(first->finishing());
}

// The current device is the application's choice: the record it chose (its
// uuid at its host) whenever that is listed, and none otherwise. A record of
// the chosen uuid from another host is never selected for it, nor is a
// device because a last selection stored by an earlier version names its uuid.
TEST_F(RegistryRendererTest, TheApplicationsChoiceIsTheCurrentDeviceWheneverItsRecordIsListed) {
  UserDefaults::standard().set(kStoredLastSelection, Value("a"));
  registry = std::make_shared<CRVNMediaControllerWrapper>(controlPoint);
  CRVNRendererEngineHost::install(std::make_shared<RetiringHost>(registry));
  auto tv = device("a", CRVNRendererType::Chromecast);
  registry->addMediaRenderer(tv, kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), nullptr);
  registry->setChosenDevice(tv);
  EXPECT_EQ(registry->currentDevice(), tv);

  registry->removeDeviceWithUUIDAtHost("a", "10.0.0.1", kRegistryTestRoad);
  auto lookAlike = device("a", CRVNRendererType::Chromecast);
  lookAlike->setHost("10.0.0.9");
  registry->addMediaRenderer(lookAlike, kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), nullptr);
  // The TV's stale record, handed back, selects nothing either.
  EXPECT_FALSE(registry->setCurrentDevice(tv, false));
  EXPECT_EQ(registry->currentDevice(), nullptr);

  registry->removeDeviceWithUUIDAtHost("a", "10.0.0.9", kRegistryTestRoad);
  auto back = device("a", CRVNRendererType::Chromecast);
  registry->addMediaRenderer(back, kRegistryTestRoad);
  EXPECT_EQ(registry->currentDevice(), back);
  registry->setChosenDevice(nullptr);
  EXPECT_EQ(registry->currentDevice(), nullptr);
  EXPECT_TRUE(registry->setCurrentDevice(tv, false));  // the listed record of the TV's uuid at its host
  EXPECT_EQ(registry->currentDevice(), back);
  loop.runUntilIdle();
  UserDefaults::standard().remove(kStoredLastSelection);
}

TEST_F(RegistryRendererTest, AUPnPDeviceWithoutKitDataIsDroppedOnSelection) {
  registry->addMediaRenderer(device("gone", CRVNRendererType::DLNA), kRegistryTestRoad);
  EXPECT_FALSE(registry->setCurrentDeviceWithUUID("gone", false));
  EXPECT_EQ(registry->deviceCount(), 0u);

  controlPoint->known = "here";
  registry->addMediaRenderer(device("here", CRVNRendererType::DLNA), kRegistryTestRoad);
  EXPECT_TRUE(registry->setCurrentDeviceWithUUID("here", false));
  ASSERT_NE(registry->currentRenderer(), nullptr);
  EXPECT_TRUE(registry->currentRenderer()->hasDeviceData());
}

// The Cast road alone takes back what it listed, and nothing else: a Cast
// receiver's DIAL device, announced by SSDP under the receiver's uuid at its
// address, takes neither the receiver nor its renderer when it leaves; the
// control point and the finders take back each other's devices. The current
// device that leaves the control point while its renderer runs is told to
// the host as lost, before the renderer ends; not one a finder takes back (to
// list another that stands for it), nor a Cast receiver, whose controller
// tells its loss itself, nor a device of a purge, which ends the renderer
// first.
TEST_F(RegistryRendererTest, EachRoadTakesBackOnlyWhatItListedAndTellsTheCurrentDevicesLoss) {
  using enum CRVNDeviceRoad;
  auto recorder = std::make_shared<RegistryAlertRecorder>(registry);
  CRVNCommon::setHostAlertSink(recorder);
  const std::string lost = std::string("7 TV a is no longer available / ") +
                           ChromecastController::kLostReceiverMessage + " [lost a at 10.0.0.1, playing]";
  struct Case {
    CRVNDeviceRoad listedBy;
    CRVNDeviceRoad removedBy;
    bool purged;
    bool stays;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {cast, controlPoint, false, true, {}},
      {cast, finders, false, true, {}},
      {controlPoint, cast, false, true, {}},
      {finders, cast, false, true, {}},
      {cast, cast, false, false, {}},
      {finders, controlPoint, false, false, {lost}},
      {controlPoint, finders, false, false, {}},
      {controlPoint, controlPoint, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "listed by " << int(c.listedBy) << ", removed by " << int(c.removedBy)
                                    << (c.purged ? ", purged" : ""));
    auto tv = device("a", CRVNRendererType::Chromecast);
    registry->addMediaRenderer(tv, c.listedBy);
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
    const auto renderer = registry->currentRenderer();
    if (c.purged) registry->removePlatinumRendererDevicesAndReloadSynchronized(false, false);
    registry->removeDeviceWithUUIDAtHost("a", "10.0.0.1", c.removedBy);
    loop.runUntilIdle();
    EXPECT_EQ(registry->currentDevice() == tv, c.stays);
    EXPECT_EQ(registry->rendererDevices().size(), c.stays ? 1u : 0u);
    EXPECT_EQ(renderer->finishing(), !c.stays);
    EXPECT_EQ(recorder->alerts, c.told);
    registry->removeDeviceWithUUIDAtHost("a", "10.0.0.1", c.listedBy);
    loop.runUntilIdle();
    recorder->alerts.clear();
  }
  CRVNCommon::setHostAlertSink(nullptr);
}

TEST_F(RegistryRendererTest, AnActionTimeOutRemovesAndInspectsTheDeviceItWasGiven) {
  controlPoint->known = "here";
  auto handle = controlPoint->findRendererByUUID("here");
  registry->handleActionResponseTimeout(handle);
  handle.reset();  // the caller lets go; the registry held its own reference meanwhile
  EXPECT_EQ(controlPoint->calls, (std::vector<std::string>{"remove held", "inspect held"}));
}

TEST_F(RegistryRendererTest, PlaybackWithoutACurrentDeviceDoesNothing) {
  registry->seek(10);
  registry->play(std::make_shared<CRVNMediaItem>(std::string("http://h/v.mp4"), std::string("v")), false,
                 nullptr);
  registry->togglePause();
  registry->stop();
  EXPECT_EQ(registry->liveRendererCount(), 0u);
  EXPECT_FALSE(registry->canPlay());
}

TEST_F(RegistryRendererTest, TheBackgroundHaltKeepsEachPlaylistAndTheReturnRestoresTheCurrentOne) {
  std::vector<std::shared_ptr<CRVNMediaPlayList>> delivered;
  NotificationCenter::defaultCenter().addObserver(
      this, CRVN_SET_RENDERER_PLAYLIST, nullptr,
      [&](const Notification& n) { delivered.push_back(n.sharedObjectAs<CRVNMediaPlayList>()); });
  for (const char* uuid : {"a", "bb", "ccc"})
    registry->addMediaRenderer(device(uuid, CRVNRendererType::Chromecast), kRegistryTestRoad);
  std::map<std::string, std::shared_ptr<CRVNMediaRenderer>> renderers;
  std::map<std::string, std::shared_ptr<CRVNMediaPlayList>> playlists;
  for (const char* uuid : {"a", "bb", "ccc"}) {
    ASSERT_TRUE(registry->setCurrentDeviceWithUUID(uuid, false));
    renderers[uuid] = registry->currentRenderer();
    if (std::string(uuid) == "ccc") continue;  // one renderer without a queue
    playlists[uuid] = std::make_shared<CRVNMediaPlayList>();
    playlists[uuid]->addItem(
        std::make_shared<CRVNMediaItem>("http://10.0.0.9/" + std::string(uuid) + ".mp4", std::string(uuid)));
    renderers[uuid]->setMediaItemList(playlists[uuid]);
  }
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));

  registry->haltPlaybackInBackgroundMode();
  for (const char* uuid : {"a", "bb", "ccc"}) {
    EXPECT_EQ(renderers[uuid]->playlist(), nullptr) << uuid;
    EXPECT_EQ(registry->storedPlaylistForMediaRenderer(uuid), playlists[uuid]) << uuid;
  }

  // Only the current renderer's playlist comes back, at once, and only once.
  registry->restoreHaltedPlayback();
  EXPECT_EQ(registry->storedPlaylistForMediaRenderer("a"), nullptr);
  EXPECT_EQ(registry->storedPlaylistForMediaRenderer("bb"), playlists["bb"]);
  loop.runUntilIdle();
  EXPECT_EQ(delivered, std::vector<std::shared_ptr<CRVNMediaPlayList>>{playlists["a"]});
  EXPECT_EQ(renderers["a"]->playlist(), playlists["a"]);
  EXPECT_EQ(renderers["bb"]->playlist(), nullptr);
  registry->restoreHaltedPlayback();
  loop.runUntilIdle();
  EXPECT_EQ(delivered.size(), 1u);

  // A current renderer without a kept playlist gets nothing.
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("ccc", false));
  registry->restoreHaltedPlayback();
  loop.runUntilIdle();
  EXPECT_EQ(delivered.size(), 1u);
  NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(RegistryRendererTest, TheNextRendererTakesOverTheLastRequestedURIAndItem) {
  registry->addMediaRenderer(device("a", CRVNRendererType::Chromecast), kRegistryTestRoad);
  registry->addMediaRenderer(device("bb", CRVNRendererType::Chromecast), kRegistryTestRoad);
  auto item = std::make_shared<CRVNMediaItem>(std::string("http://10.0.0.9/v.mp4"), std::string("v"));
  registry->setLastRequestedURI("http://10.0.0.9/v.mp4");
  registry->setLastRequestedMediaItem(item);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  EXPECT_EQ(registry->currentRenderer()->lastRequestedURI(), "http://10.0.0.9/v.mp4");
  EXPECT_EQ(registry->currentRenderer()->lastRequestedMediaItem(), item);
  EXPECT_FALSE(registry->takeLastRequested().has_value());  // taken over and cleared

  // An empty URI holds nothing, whatever the item.
  registry->setLastRequestedURI("");
  registry->setLastRequestedMediaItem(item);
  EXPECT_FALSE(registry->takeLastRequested().has_value());
}

// The purge finishes the current renderer and has the control point remove
// every renderer root device, waiting for it when asked; the device list
// changes when the removals are reported.
TEST_F(RegistryRendererTest, ThePurgeFinishesTheCurrentRendererAndRemovesTheRootDevices) {
  registry->addMediaRenderer(device("a", CRVNRendererType::Chromecast), kRegistryTestRoad);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  auto current = registry->currentRenderer();
  registry->removePlatinumRendererDevicesAndReloadSynchronized(false, true);
  EXPECT_TRUE(current->finishing());
  EXPECT_EQ(registry->currentDevice()->uuid(), "a");
  registry->removePlatinumRendererDevicesAndReloadSynchronized(true, false);
  EXPECT_EQ(controlPoint->calls,
            (std::vector<std::string>{"remove root devices synchronized", "remove root devices reload"}));
}

// A network change purges and searches again while the control point runs;
// once the services have stopped it (at quit), a change touches nothing.
TEST_F(RegistryRendererTest, ANetworkChangePurgesOnlyWhileTheControlPointRuns) {
  registry->addMediaRenderer(device("a", CRVNRendererType::Chromecast), kRegistryTestRoad);
  ASSERT_TRUE(registry->setCurrentDeviceWithUUID("a", false));
  const auto networkChanged = [this] {
    CRVNNotifications::PostNotification(Notification(CRVNNetworkingWiFiIPAddressChangedNotification));
    loop.runUntilIdle();
  };
  controlPoint->running = false;
  networkChanged();
  EXPECT_FALSE(registry->currentRenderer()->finishing());
  EXPECT_TRUE(controlPoint->calls.empty());

  controlPoint->running = true;
  auto current = registry->currentRenderer();
  networkChanged();
  EXPECT_TRUE(current->finishing());
  EXPECT_EQ(controlPoint->calls, (std::vector<std::string>{"remove root devices reload"}));
}

// A renderer that leaves the registry takes its Samsung device with it only
// from the renderer's own host: a stranger that says goodbye under the
// renderer's uuid takes nothing.
TEST(SamsungFinderAdapterTest, ASamsungDeviceLeavesWithItsRendererAtItsHostOnly) {
  FakeMainLoop loop;
  auto finder = SAMSUNGWSFinder::create();
  std::vector<std::string> removed;
  finder->setRouting(
      {.addMediaRenderer = {},
       .removeDeviceWithUUID = [&](const std::string& uuid,
                                   const std::string& host) { removed.push_back(uuid + " at " + host); },
       .isExtension = {},
       .environment = {}});
  CRVNRendererDevice renderer;
  renderer.setUuid("dmr-1");
  renderer.setLocation("http://10.77.0.2:7676/dd.xml");
  finder->WSDeviceDetected(SAMSUNGWSDevice::create(renderer, finder, {}), false);
  CRVNSamsungFinderAdapter adapter(finder);

  adapter.WSDeviceRemovedWithDLNAUUID("dmr-1", "10.77.0.9");
  loop.runUntilIdle();
  EXPECT_EQ(finder->devices().size(), 1u);
  EXPECT_TRUE(removed.empty());

  adapter.WSDeviceRemovedWithDLNAUUID("dmr-1", "10.77.0.2");
  loop.runUntilIdle();
  EXPECT_TRUE(finder->devices().empty());
  EXPECT_EQ(removed, std::vector<std::string>{"dmr-1 at 10.77.0.2"});
}
