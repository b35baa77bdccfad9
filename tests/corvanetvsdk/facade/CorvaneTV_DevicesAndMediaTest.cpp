#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"

using namespace crvn;
using namespace crvn::test;
using Calls = std::vector<std::string>;
using Facade = CorvaneTV_DevicesAndMedia;
using Type = CRVNRendererType;

namespace {

class DevicesAndMediaTest : public FacadeTest {
 protected:
  // Registers the devices and starts the core with these switches.
  void startWith(std::vector<std::shared_ptr<CRVNRendererDevice>> devices,
                 std::unique_ptr<SwitchableFeatures> features = std::make_unique<SwitchableFeatures>()) {
    neighbours.registry->setDevices(std::move(devices));
    start(std::move(features));
    Facade::sharedInstance();
    CRVNNeighbours::samsungFinder();
    neighbours.log.clear();
  }
  std::vector<std::string> uuids(const Facade::DeviceList& devices) {
    std::vector<std::string> result;
    for (const auto& d : devices) result.push_back(d->uuid().value_or(""));
    return result;
  }
};

}  // namespace

TEST_F(DevicesAndMediaTest, TheMirrorStreamBecomesOneDummyVideoPlaylistForTheDevice) {
  auto cast = device("cast-1", Type::Chromecast, "CAST");
  cast->answersSetPlaybackURL = true;
  startWith({cast});
  PlaylistRecorder recorder;
  host.answers = {CorvaneTVDelegateMember::willStartPlayURL};

  Facade::playMediaFromExtension("mirror://RizEvuzed", cast, false);
  EXPECT_EQ(calls(), (Calls{"device setPlaybackURL mirror://RizEvuzed", "registry setCurrentDevice cast-1 0",
                            "renderer setStopRetry 0", "renderer setRetryFlag 0",
                            "HTTP server setDocumentRoot /", "host willStartPlayURL"}));
  loop.runUntilIdle();
  ASSERT_EQ(recorder.playlists.size(), 1u);
  const auto& playlist = recorder.playlists[0];
  ASSERT_NE(playlist, nullptr);
  ASSERT_EQ(playlist->count(), 1);
  auto item = playlist->itemAtIndex(0);
  EXPECT_EQ(item->filename(), "dummy.ts");
  EXPECT_EQ(item->mediaType(), CRVNMediaType::Video);
  EXPECT_EQ(item->uri(), "mirror://RizEvuzed");
  EXPECT_EQ(item->title(), "CorvaneTV");
  EXPECT_TRUE(playlist->seekAtStart());
  EXPECT_EQ(playlist->currentMediaIndex(), 0);
  EXPECT_EQ(playlist->currentTrackPosition(), 0);
  EXPECT_FALSE(Facade::sharedInstance().playbackCompleted());
}

TEST_F(DevicesAndMediaTest, AnExtensionStopsDiscoveryBeforeThePlaylistIsHandedOver) {
  auto cast = device("cast-1", Type::Chromecast, "CAST");
  startWith({cast});
  Facade::playMediaFromExtension("mirror://RizEvuzed", cast, true);
  EXPECT_EQ(calls(), (Calls{"registry setCurrentDevice cast-1 0", "UPnP stopLookingForRenderers",
                            "Cast stopScanningChromecastDevices", "renderer setStopRetry 0",
                            "renderer setRetryFlag 0", "HTTP server setDocumentRoot /"}));
}

TEST_F(DevicesAndMediaTest, APlayRequestForADeviceNoLongerRegisteredEndsWithoutTouchingTheCurrentOne) {
  auto kept = device("cast-1", Type::Chromecast, "CAST");
  auto gone = device("cast-2", Type::Chromecast, "CAST");
  startWith({kept});
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("cast-1", false));
  neighbours.log.clear();
  PlaylistRecorder recorder;

  Facade::playMediaFromExtension("mirror://RizEvuzed", gone, false);
  Facade::playMediaFromLocationWithDuration("file:///tmp/clip.mp4", gone, "/tmp", 10);
  Facade::playImage("http://10.0.0.2/splash.png", gone, 5);
  Facade::pauseMediaOnDevice(device("dlna-gone", Type::DLNA));
  loop.runUntilIdle();
  EXPECT_TRUE(recorder.playlists.empty());
  EXPECT_EQ(calls(), (Calls{"registry alert: cast-2 is no longer available",
                            "registry alert: cast-2 is no longer available",
                            "registry alert: cast-2 is no longer available",
                            "registry alert: dlna-gone is no longer available"}));
  EXPECT_EQ(neighbours.registry->currentDevice(), kept);
}

// The stop that follows a lost TV (the engine's, the tab's) finds it gone:
// no second alert after the one of the loss. A Cast receiver off the lists
// may still play what its session started (it is being reconnected): its
// stop goes to the Cast sender.
TEST_F(DevicesAndMediaTest, AStopForADeviceNoLongerRegisteredRaisesNoAlert) {
  auto kept = device("cast-1", Type::Chromecast, "CAST");
  startWith({kept});
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("cast-1", false));
  neighbours.log.clear();
  Facade::stopMediaOnDevice(device("cast-2", Type::Chromecast, "CAST"), true);
  Facade::stopMediaOnDevice(device("cast-3", Type::Chromecast, "CAST"));
  Facade::stopMediaOnDevice(device("dlna-gone", Type::DLNA));
  EXPECT_EQ(calls(), (Calls{"HLS stopScreenGrabbing", "Cast disconnect cast-2", "HLS stopScreenGrabbing",
                            "Cast stop cast-3"}));
  EXPECT_EQ(neighbours.registry->currentDevice(), kept);
}

// A play request without a URL never reaches the device layer.
TEST_F(DevicesAndMediaTest, AnEmptyURLIsNotPassedOn) {
  auto cast = device("cast-1", Type::Chromecast, "CAST");
  cast->answersSetPlaybackURL = true;
  startWith({cast});
  PlaylistRecorder recorder;
  Facade::playMediaFromLocationWithDuration("", cast, "/tmp", 10);
  Facade::playMediaFromExtension("", cast, false);
  loop.runUntilIdle();
  EXPECT_TRUE(recorder.playlists.empty());
  EXPECT_EQ(calls(), Calls{});
}

TEST_F(DevicesAndMediaTest, PauseSeekAndStopGoToEachFamilysDriverOrThroughTheRenderer) {
  struct Case {
    const char* name;
    Type type;
    std::string alias;
    bool switchOn;  // the family's switch
    Calls pause, seek, stop;
  };
  const Case cases[] = {
      {"Cast",
       Type::Chromecast,
       "CAST",
       true,
       {"Cast pause"},
       {"Cast seekToPosition 12.9"},
       {"registry setCurrentDevice dev 0", "registry stop", "HLS stopScreenGrabbing"}},
      {"Roku",
       Type::Roku,
       "ROKU",
       true,
       {"Roku pause dev"},
       {"Roku seek 12 dev"},
       {"registry setCurrentDevice dev 0", "registry stop"}},
      {"LG app",
       Type::NativeApp,
       "LGTVNative",
       true,
       {"LG pause dev"},
       {"LG seek 12 dev"},
       {"registry setCurrentDevice dev 0", "registry stop", "HTTP server stop", "HTTP server start",
        "UPnP searchForRenderers", "LG stop dev", "LG playStopped dev"}},
      {"Samsung app",
       Type::NativeApp,
       "SamsungTVNative",
       true,
       {"Samsung pause dev"},
       {"Samsung seek 12 dev"},
       {"registry setCurrentDevice dev 0", "registry stop"}},
      {"DLNA",
       Type::DLNA,
       "GenericDLNA",
       true,
       {"registry setCurrentDevice dev 0", "registry togglePause"},
       {"registry seek 12.9"},
       {"registry setCurrentDevice dev 0", "registry stop", "renderer setStopRetry 1",
        "renderer setRetryFlag 0"}},
      {"relay",
       Type::RAZ,
       "RAZ",
       true,
       {"registry setCurrentDevice dev 0", "registry togglePause"},
       {"registry seek 12.9"},
       {"registry setCurrentDevice dev 0", "registry stop"}},
      {"Cast switched off",
       Type::Chromecast,
       "CAST",
       false,
       {"registry setCurrentDevice dev 0", "registry togglePause"},
       {"registry seek 12.9"},
       {"registry setCurrentDevice dev 0", "registry stop", "HLS stopScreenGrabbing"}},
      {"Fire TV DIAL",
       Type::NativeApp,
       "FireTVDial",
       false,
       {"registry setCurrentDevice dev 0", "registry togglePause"},
       {"registry seek 12.9"},
       {}},
  };
  auto features = std::make_unique<SwitchableFeatures>();
  auto* switches = features.get();
  startWith({}, std::move(features));
  for (const Case& c : cases) {
    neighbours.lgDeviceUUIDs = {};
    if (c.alias == "LGTVNative") neighbours.lgDeviceUUIDs = {"dev"};
    auto d = device("dev", c.type, c.alias, "10.0.0.9");
    neighbours.registry->setDevices({d});
    *switches = SwitchableFeatures{};
    switches->cast = c.type == Type::Chromecast ? c.switchOn : false;
    switches->roku = c.type == Type::Roku && c.switchOn;
    switches->lg = switches->samsung = c.type == Type::NativeApp && c.switchOn;
    neighbours.serverURL = std::nullopt;  // the LG stop's refresh replaces the server
    const std::pair<std::function<void()>, const Calls*> operations[] = {
        {[&] { Facade::pauseMediaOnDevice(d); }, &c.pause},
        {[&] { Facade::seekMedia("ignored", d, 12.9); }, &c.seek},
        {[&] { Facade::stopMediaOnDevice(d); }, &c.stop},
    };
    for (const auto& [operation, expected] : operations) {
      neighbours.log.clear();
      operation();
      EXPECT_EQ(calls(), *expected) << c.name;
    }
  }
}

TEST_F(DevicesAndMediaTest, AForcedStopOfACastDeviceAlsoDisconnectsIt) {
  auto cast = device("cast-1", Type::Chromecast, "CAST");
  startWith({cast});
  Facade::stopMediaOnDevice(cast, true);
  EXPECT_EQ(calls(), (Calls{"registry setCurrentDevice cast-1 0", "registry stop", "HLS stopScreenGrabbing",
                            "Cast disconnect cast-1"}));
}

TEST_F(DevicesAndMediaTest, DeviceListsEndWithTheLocalDeviceAndFoldDuplicatesByAliasPreference) {
  auto dial = device("dial", Type::NativeApp, "FIRETVDIAL", "10.0.0.5", "Living room");
  auto fling = device("fling", Type::NativeApp, "FireTVFling", "10.0.0.6", "Living room");
  auto castA = device("castA", Type::Chromecast, "CAST", "10.0.0.7");
  auto castB = device("castB", Type::Chromecast, "CAST", "10.0.0.8");
  auto castSameHost = device("castC", Type::Chromecast, "CAST", "10.0.0.7");
  auto dlna = device("dlna", Type::DLNA, "GenericDLNA", "10.0.0.9");
  startWith({dial, castA, fling, castB, castSameHost, dlna});

  struct Case {
    std::vector<std::string> aliases;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"FireTVFling", "FIRETVDIAL"}, {"fling"}},
      {{"FIRETVDIAL", "FireTVFling"}, {"dial"}},
      {{"CAST"}, {"castA", "castB"}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uuids(Facade::detectedMediaRenderersForAliases(c.aliases)), c.expected);

  EXPECT_EQ(uuids(Facade::detectedMediaRenderers()),
            (std::vector<std::string>{"dial", "castA", "fling", "castB", "castC", "dlna", "iOS"}));
  EXPECT_EQ(Facade::rendererByUUID("iOS")->mrType(), Type::Local);
  EXPECT_EQ(Facade::rendererByUUID("castB"), castB);
  EXPECT_EQ(Facade::rendererByUUID("nothing"), nullptr);
  EXPECT_EQ(Facade::rendererByhostAndAlias("10.0.0.7", "CAST"), castA);
  neighbours.registry->setDevices({});
  EXPECT_EQ(uuids(Facade::detectedMediaRenderers()), std::vector<std::string>{"iOS"});
}

TEST_F(DevicesAndMediaTest, FramedCMAFIsForCastTheNamedAliasAndTheTelevisionsThatSaySo) {
  startWith({});
  neighbours.lgTelevisionsByHost = {{"10.0.0.3", false}};
  neighbours.samsungTelevisionsByDLNAUUID = {{"dlna-s", true}};
  auto samsung = device("s", Type::NativeApp, "SamsungTVNative");
  samsung->dlnaUUID = "dlna-s";
  struct Case {
    std::shared_ptr<CRVNRendererDevice> device;
    bool expected;
  };
  const Case cases[] = {
      {device("c", Type::Chromecast, "CAST"), true},
      {device("o", Type::DLNA, "OONCMAFLG"), true},
      {device("d", Type::DLNA, "GenericDLNA"), false},
      {device("lg", Type::NativeApp, "LGTVNative", "10.0.0.3"), false},
      {device("lg-unknown", Type::NativeApp, "LGTVNative", "10.0.0.4"), false},
      {samsung, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Facade::doesSupportCMAF(c.device), c.expected) << *c.device->uuid();
}

TEST_F(DevicesAndMediaTest, VolumeAndMuteGoToTheCurrentRenderer) {
  auto d = device("dlna", Type::DLNA);
  startWith({d});
  Facade::setMute(true);  // no current renderer yet
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("dlna", false));
  neighbours.log.clear();
  Facade::setMute(false);  // the renderer's own value
  Facade::setMute(true);
  Facade::setVolume(0.25f);
  Facade::volumeForDevice(nullptr);
  EXPECT_EQ(calls(), (Calls{"renderer addToggleMuteTask", "renderer setVolume 0.25",
                            "renderer addChangeVolumeTask 0.4"}));
}

TEST_F(DevicesAndMediaTest, AnImageIsASplashItemPlayedByForceUnlessItAlreadyPlays) {
  auto d = device("dlna", Type::DLNA);
  startWith({d});
  Facade::playImage("http://10.0.0.2/img/logo.png;v=2", d, 5);
  EXPECT_EQ(calls(), (Calls{"registry setCurrentDevice dlna 0", "registry play logo.png; Splash 1"}));

  neighbours.registry->rendererOf("dlna")->playItem("http://10.0.0.2/img/logo.png;v=2", 5);
  neighbours.log.clear();
  Facade::playImage("http://10.0.0.2/img/logo.png;v=2", d, 5);
  EXPECT_EQ(calls(), Calls{"registry setCurrentDevice dlna 0"});
}

TEST_F(DevicesAndMediaTest, ReceiverAppInstallationsFollowTheSwitches) {
  auto features = std::make_unique<SwitchableFeatures>();
  features->roku = true;
  startWith({}, std::move(features));
  neighbours.lgTelevisionsByHost = {{"10.0.0.3", true}};
  Facade::installRokuPlayerOnDevice(device("r", Type::Roku));
  Facade::installRokuPlayerOnDevice(device("c", Type::Chromecast));
  Facade::installSamsungNativeAppOnDevice("10.0.0.4");  // Samsung switched off
  Facade::launchLGAppstoreIfNotInstalled("10.0.0.3");
  Facade::launchLGAppstoreIfNotInstalled("10.0.0.5");
  EXPECT_EQ(calls(), (Calls{"Roku install r", "LG 10.0.0.3 launchAppStoreIfNotInstalled"}));
}
