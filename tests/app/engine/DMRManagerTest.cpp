#include "app/engine/MirroringDeviceProfile.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/FreshLog.h"

namespace crvn::enginetest {
namespace {

using Type = CRVNRendererType;

class DMRManagerTest : public EngineFixture {
 protected:
  std::vector<std::string> names(const DMRManager::DeviceList& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d->friendlyName().value_or(""));
    return out;
  }
  // The device layer lists these devices, and the lists are made again.
  void relist(const DMRManager::DeviceList& devices) {
    loop.advance(DMRManager::kListRefreshInterval);  // the refresh runs at once
    registry->setDevices(devices);
    facade().setDeviceCount(int32_t(devices.size()));
    loop.runUntilIdle();
  }
};

TEST_F(DMRManagerTest, TheSupportedListHoldsCastDevicesInCaseSensitiveNameOrder) {
  registry->setDevices({device("a", Type::Chromecast, "CAST", "10.0.0.1", "living room"),
                        device("b", Type::Chromecast, "CAST", "10.0.0.2", "Living room"),
                        device("c", Type::DLNA, "SamsungTV", "10.0.0.3", "Samsung"),
                        device("d", Type::DLNA, std::nullopt, "10.0.0.4", "No alias"),
                        device("e", Type::Roku, "ROKU", "10.0.0.5", "Den")});
  int announcements = 0;
  dmr->supportedDevicesObservable().observe(this, [&](const auto&, const auto&) { ++announcements; });
  facade().setDeviceCount(5);
  EXPECT_EQ(names(dmr->supportedDevices()), (std::vector<std::string>{"Living room", "living room"}));
  EXPECT_EQ(names(dmr->otherSupportedAliasDevices()), (std::vector<std::string>{"Den", "Samsung"}));
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(dmr->getSupportedDeviceIndexWithFriendlyName("living room"), 1);
  EXPECT_EQ(dmr->getSupportedDeviceIndexWithFriendlyName("Den"), -1);
  EXPECT_EQ(dmr->getSupportedDeviceWithFriendlyName(std::nullopt), nullptr);
  dmr->supportedDevicesObservable().removeObserver(this);
}

// The lists are in the order of the names as the windows show them: a name
// that starts with a control character or a blank, or holds a character
// that shows nothing, shown without it, does not come before or after the
// name it then looks like, nor does an accent written as a character of its
// own (the first device listed is the one chosen when none is).
TEST_F(DMRManagerTest, TheListsAreInTheOrderOfTheNamesAsShown) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // in the device layer's order
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"a control character first", {"Living Room", "\x01Living Room"}, {"Living Room", "\x01Living Room"}},
      {"a tab first", {"Living Room", "\tLiving Room"}, {"Living Room", "\tLiving Room"}},
      {"a blank first", {"Den", " Kitchen"}, {"Den", " Kitchen"}},
      {"a tab between words", {"Den\tB", "Den A"}, {"Den A", "Den\tB"}},
      {"a word joiner last", {"TV\u2060", "TV"}, {"TV\u2060", "TV"}},
      {"a soft hyphen inside", {"Kitchen A", "Ki\u00ADtchen"}, {"Ki\u00ADtchen", "Kitchen A"}},
      {"an accent as a character of its own",
       {"Caf\u00E9 B", "Cafe\u0301 A"},
       {"Cafe\u0301 A", "Caf\u00E9 B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DMRManager::DeviceList devices;
    for (size_t i = 0; i < c.names.size(); ++i) {
      const std::string uuid = "u" + std::to_string(i);
      devices.push_back(
          device(uuid, Type::Chromecast, "CAST", "10.0.0." + std::to_string(i + 1), c.names[i]));
      devices.push_back(
          device(uuid + "-other", Type::DLNA, "SamsungTV", "10.0.1." + std::to_string(i + 1), c.names[i]));
    }
    relist(devices);
    EXPECT_EQ(names(dmr->supportedDevices()), c.listed);
    EXPECT_EQ(names(dmr->otherSupportedAliasDevices()), c.listed);
  }
}

// Names that read alike stand together, in the order of their uuids, however
// the device layer lists them: the lists read the same from one refresh to
// the next.
TEST_F(DMRManagerTest, NamesThatReadAlikeAreListedInOneOrderHoweverTheyAreAnnounced) {
  const std::vector<std::pair<std::string, std::string>> named = {
      {"Kitchen", "uuid-k"},          {"Den TV\u200B", "uuid-x-0001"}, {"Den\u00A0TV", "uuid-x-0007"},
      {"Den TV", "uuid-tv-5566"},     {"\uFEFFDen TV", "uuid-x-0003"}, {"Den  TV", "uuid-x-0009"},
      {"\u202EDen TV", "uuid-x-0008"}};
  const std::vector<std::string> listed = {"Den  TV",     "Den TV",       "Den TV\u200B", "\uFEFFDen TV",
                                           "Den\u00A0TV", "\u202EDen TV", "Kitchen"};
  for (size_t first = 0; first < named.size(); ++first) {
    SCOPED_TRACE(first);
    DMRManager::DeviceList devices;
    for (size_t i = 0; i < named.size(); ++i) {
      const auto& [name, uuid] = named[(first + i) % named.size()];
      devices.push_back(device(uuid, Type::Chromecast, "CAST", "10.0.0." + std::to_string(i + 1), name));
    }
    relist(devices);
    EXPECT_EQ(names(dmr->supportedDevices()), listed);
  }
}

// Each refresh finds the current device again as the record the user picked:
// a new object of its uuid at its host is current, and announced although it
// is the same TV.
TEST_F(DMRManagerTest, ANewObjectOfTheChosenRecordBecomesCurrentAndIsAnnounced) {
  auto first = device("a", Type::Chromecast, "CAST", "10.0.0.1", "TV");
  relist({first});
  dmr->setCurrentDevice(first);
  std::vector<const void*> announced;
  NotificationCenter::defaultCenter().addObserver(
      this, CRVNCurrentDeviceChangedNotification, nullptr,
      [&](const Notification& n) { announced.push_back(n.objectId()); });
  dmr->setCurrentDevice(first);  // the same device: nothing
  EXPECT_TRUE(announced.empty());
  auto again = device("a", Type::Chromecast, "CAST", "10.0.0.1", "TV");
  relist({again});
  EXPECT_EQ(dmr->currentDevice(), again);
  EXPECT_TRUE(again->isCurrentDevice());
  EXPECT_FALSE(first->isCurrentDevice());
  EXPECT_EQ(announced, std::vector<const void*>{again.get()});
  NotificationCenter::defaultCenter().removeObserver(this);
}

// While the chosen TV is away no TV is current, and it is current again only
// as the record the user picked: its uuid at its host, or, without uuid, its
// friendly name at its host. A device that repeats its uuid (or name) from
// another host is listed for the user to pick, and another device at its host
// is another TV: neither is made current for the user.
TEST_F(DMRManagerTest, TheChosenTVIsCurrentAgainOnlyAsTheRecordThatWasPicked) {
  struct Case {
    const char* what;
    std::string uuid;
    std::string otherUUID;  // of another device at the TV's host
    std::string otherName;
  };
  for (const Case& c :
       {Case{"with uuid", "tv-uuid", "other-uuid", "Den TV"}, Case{"without uuid", "", "", "Attic TV"}}) {
    SCOPED_TRACE(c.what);
    auto tv = device(c.uuid, Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
    relist({tv});
    dmr->setCurrentDevice(tv);
    auto lookAlike = device(c.uuid, Type::Chromecast, "CAST", "10.77.9.3", "Den TV");
    auto atItsHost = device(c.otherUUID, Type::Chromecast, "CAST", "10.77.9.2", c.otherName);
    relist({lookAlike, atItsHost});
    EXPECT_EQ(dmr->currentDevice(), nullptr);
    EXPECT_FALSE(lookAlike->isCurrentDevice());
    EXPECT_TRUE(dmr->hasChosenDevice());
    EXPECT_EQ(dmr->supportedDevices().size(), 2u);
    auto back = device(c.uuid, Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
    relist({lookAlike, back, atItsHost});
    EXPECT_EQ(dmr->currentDevice(), back);
    dmr->setCurrentDevice(nullptr);
  }
}

// A search of the device layer that settles has the lists made from what it
// found before the settling is announced, whether or not the count's own
// refresh has run: the windows then read the list a TV may be chosen from.
// The device selection chooses nothing by itself.
TEST_F(DMRManagerTest, ASettledSearchIsAnnouncedOnceTheListsHoldWhatItFound) {
  auto tv = device("den", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  registry->setDevices({tv});
  std::vector<std::vector<std::string>> listedWhenSettled;
  dmr->settledSearchesObservable().observe(this, [&](const int32_t&, const int32_t&) {
    listedWhenSettled.push_back(names(dmr->supportedDevices()));
  });
  facade().searchDidSettle();
  loop.runUntilIdle();
  EXPECT_EQ(listedWhenSettled, std::vector<std::vector<std::string>>{{"Den TV"}});
  EXPECT_EQ(dmr->settledSearchesObservable().get(), facade().settledSearches());
  EXPECT_EQ(dmr->currentDevice(), nullptr);
  dmr->settledSearchesObservable().removeObserver(this);
}

// A TV the user picks while the chosen one is away is the TV from then on.
TEST_F(DMRManagerTest, ATVPickedWhileTheChosenOneIsAwayStaysTheTVWhenTheFormerIsBack) {
  auto den = device("den", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  auto attic = device("attic", Type::Chromecast, "CAST", "10.77.9.4", "Attic TV");
  relist({den, attic});
  dmr->setCurrentDevice(den);
  relist({attic});
  EXPECT_EQ(dmr->currentDevice(), nullptr);
  dmr->setCurrentDevice(attic);
  relist({den, attic});
  EXPECT_EQ(dmr->currentDevice(), attic);
}

// The user picks another TV while something plays on the current one, which
// is stopped first: the TV played to stays current while it is listed; when
// it is gone the picked TV takes its place, in the device layer too, and
// when it is back it is not the TV again. Its loss unsets nothing.
TEST_F(DMRManagerTest, APickMadeWhileATVPlaysIsNotUnsetByTheLossOfThatTV) {
  auto den = device("den", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  auto attic = device("attic", Type::Chromecast, "CAST", "10.77.9.4", "Attic TV");
  relist({den, attic});
  dmr->setCurrentDevice(den);
  dmr->chooseDevice(attic);
  EXPECT_EQ(dmr->currentDevice(), den);
  auto denAgain = device("den", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  relist({denAgain, attic});
  EXPECT_EQ(dmr->currentDevice(), denAgain);
  relist({attic});
  EXPECT_EQ(dmr->currentDevice(), attic);
  EXPECT_TRUE(dmr->hasChosenDevice());
  EXPECT_EQ(registry->currentDevice(), attic);
  relist({denAgain, attic});
  EXPECT_EQ(dmr->currentDevice(), attic);
  dmr->setCurrentDevice(attic);
  EXPECT_EQ(dmr->currentDevice(), attic);
  EXPECT_EQ(registry->currentDevice(), attic);
}

// The user picks another TV while one plays, and the picked one leaves the
// list first: when the TV played to leaves too, the log names that TV as the
// one gone, and the picked one as not listed.
TEST_F(DMRManagerTest, TheLogNamesTheTVPlayedToWhenItIsTheOneThatLeft) {
  const test::FreshLog log;
  auto den = device("den", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  auto attic = device("attic", Type::Chromecast, "CAST", "10.77.9.4", "Attic TV");
  relist({den, attic});
  dmr->setCurrentDevice(den);
  dmr->chooseDevice(attic);
  relist({den});
  EXPECT_EQ(dmr->currentDevice(), den);
  relist({});
  EXPECT_EQ(dmr->currentDevice(), nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("The TV played to \"Den TV\" is gone from 10.77.9.2, and the chosen TV \"Attic TV\" "
                      "is not listed at 10.77.9.4"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("The chosen TV \"Attic TV\" is gone"), std::string::npos) << text;
}

// The device layer is told the user's choice, and none when there is none:
// its current device follows that record alone.
TEST_F(DMRManagerTest, TheDeviceLayerIsToldTheChoice) {
  auto tv = device("tv", Type::Chromecast, "CAST", "10.77.9.2", "Den TV");
  relist({tv});
  dmr->setCurrentDevice(tv);
  EXPECT_EQ(registry->currentDevice(), tv);
  dmr->setCurrentDevice(nullptr);
  EXPECT_EQ(registry->currentDevice(), nullptr);
}

TEST_F(DMRManagerTest, LosingTheTargetStopsARunningMirroringOnce) {
  auto cast = device("a", Type::Chromecast, "CAST", "10.0.0.1", "TV");
  registry->setDevices({cast});
  facade().setDeviceCount(1);
  dmr->setCurrentDevice(cast);
  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  registry->reportsStoppedOnStop = false;
  registry->setDevices({});
  facade().setDeviceCount(0);
  EXPECT_EQ(state(), kStopping);
  EXPECT_EQ(dmr->currentDevice(), nullptr);
  EXPECT_TRUE(dmr->supportedDevices().empty());
  const int stops = registry->stops();
  facade().setDeviceCount(0);  // while stopping: only logged
  EXPECT_EQ(registry->stops(), stops);
  loop.advance(std::chrono::seconds(6));
  EXPECT_EQ(state(), kIdle);
  EXPECT_TRUE(errors.codes.empty());  // a stop without a handler reports nothing
}

// Peers on the network may change the device count hundreds of times a
// second: the lists are made a few times a second at most, and the last
// change is never lost.
TEST_F(DMRManagerTest, AFloodOfCountChangesRefreshesTheListsAFewTimesASecond) {
  registry->setDevices({device("a", Type::Chromecast, "CAST", "10.0.0.1", "TV")});
  int refreshes = 0;
  dmr->supportedDevicesObservable().observe(this, [&](const auto&, const auto&) { ++refreshes; });
  for (int i = 0; i < 1000; ++i) {
    facade().setDeviceCount(i % 2);
    loop.advance(std::chrono::milliseconds(1));
  }
  const int perSecond = int(std::chrono::seconds(1) / DMRManager::kListRefreshInterval);
  EXPECT_LE(refreshes, DMRManager::kListRefreshBurst + perSecond + 1);
  registry->setDevices({device("b", Type::Chromecast, "CAST", "10.0.0.2", "Other TV")});
  facade().setDeviceCount(1);
  loop.advance(DMRManager::kListRefreshInterval);
  EXPECT_EQ(names(dmr->supportedDevices()), std::vector<std::string>{"Other TV"});
  dmr->supportedDevicesObservable().removeObserver(this);
}

TEST_F(DMRManagerTest, TheCurrentDeviceTellsTheMediaPipelineWhatItTakes) {
  EXPECT_EQ(dmr->currentDeviceAlias(), "SamsungTV");
  EXPECT_FALSE(dmr->isCurrentDeviceCMAF());
  auto cast = device("a", Type::Chromecast, "CAST", "10.0.0.1", "TV");
  dmr->setCurrentDevice(cast);
  EXPECT_EQ(MirroringDeviceProfile::currentDeviceAlias(), "CAST");
  EXPECT_TRUE(MirroringDeviceProfile::isCurrentDeviceCMAF());
  EXPECT_TRUE(dmr->isCurrentDeviceCMAF());
  auto samsung = device("b", Type::DLNA, "SamsungTV", "10.0.0.2", "Samsung");
  dmr->setCurrentDevice(samsung);
  EXPECT_EQ(MirroringDeviceProfile::currentDeviceAlias(), "SamsungTV");
  EXPECT_FALSE(MirroringDeviceProfile::isCurrentDeviceCMAF());
  EXPECT_FALSE(dmr->doesCurrentDeviceSupport4KResolution());
  samsung->setProductCap("Y2016,UHD_SCREEN");
  EXPECT_TRUE(dmr->doesCurrentDeviceSupport4KResolution());
  EXPECT_TRUE(dmr->doesCurrentDeviceSupportFastSearch());
  dmr->setCurrentDevice(nullptr);
  EXPECT_EQ(MirroringDeviceProfile::currentDeviceAlias(), "SamsungTV");
  EXPECT_FALSE(MirroringDeviceProfile::isCurrentDeviceCMAF());
}

TEST_F(DMRManagerTest, CodecDecisions) {
  struct Case {
    std::string alias;
    std::optional<double> osVersion;
    std::string productCap;
    int32_t codec;
    float fps;
    int32_t height;
    bool expected;
  };
  const Case cases[] = {
      {"CAST", {}, "", 2, 30, 1080, true},
      {"CAST", {}, "", 13, 30, 1080, true},
      {"CAST", {}, "", 14, 30, 1080, true},
      {"CAST", {}, "", 6, 30, 1080, false},
      {"CAST", {}, "", 15, 30, 1080, false},
      {"CASTGoogle", {}, "", 6, 30, 1080, false},
      {"ARCELIK", {}, "", 6, 30, 1080, false},
      {"ARCELIK", {}, "", 15, 30, 1080, true},
      {"SharpTV", {}, "", 2, 60, 720, false},
      {"SharpTV", {}, "", 2, 30, 720, true},
      {"SamsungTV", {}, "Y2013", 2, 60, 1080, false},
      {"SamsungTV", {}, "Y2013", 2, 60, 720, true},
      {"SamsungTV", {}, "", 3, 30, 1080, true},
      {"SonyTV", {}, "", 3, 30, 1080, false},
      {"SamsungTV", {}, "", 5, 30, 1080, true},
      {"SonyTV", {}, "", 5, 30, 1080, false},
      {"SonyTV", {}, "", 21, 30, 1080, false},
      {"SonyTV", {}, "", 11, 30, 1080, false},
      {"SonyTV", {}, "", 0, 30, 1080, false},
      {"SonyTV", {}, "", 99, 30, 1080, false},
      {"LGTVNative", 3.5, "", 3, 30, 1080, true},
      {"LGTVNative", 3.5, "", 9, 30, 1080, false},
      {"LGTVNative", 4.0, "", 9, 30, 1080, true},
      {"LGTVNative", 2.0, "", 11, 30, 1080, true},
      {"LGTVNative", 3.5, "", 11, 30, 1080, false},
      {"LGTVNative", 3.5, "", 12, 30, 1080, true},
      {"LGTVNative", 3.5, "", 8, 30, 1080, false},
      {"LGTVNative", 3.5, "", 21, 30, 1080, true},
      {"LGTVNative", 3.5, "", 2, 60, 2160, false},
      {"LGTVNative", 2.5, "", 2, 30, 2160, false},
      {"LGTVNative", 3.5, "", 2, 30, 2160, true},
      {"LGDLNATV", {}, "", 8, 30, 1080, true},
      {"LGDLNATV", {}, "", 2, 30, 2160, false},
      {"LGDLNATV", {}, "", 11, 30, 1080, true},
      {"LGDLNATV", {}, "", 12, 30, 1080, false},
      {"LGDLNATV", {}, "", 3, 30, 1080, false},
      {"LGDLNATV", {}, "", 6, 30, 1080, true},
      {"LGDLNATV", {}, "", 1, 30, 1080, true},
  };
  EXPECT_FALSE(dmr->doesCurrentDeviceSupportCodec(2, 30, 1080));  // no current device
  auto noAlias = device("x", Type::DLNA, std::nullopt, "10.0.0.9");
  dmr->setCurrentDevice(noAlias);
  EXPECT_FALSE(dmr->doesCurrentDeviceSupportCodec(2, 30, 1080));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias + " codec " + std::to_string(c.codec) + " fps " + std::to_string(c.fps) +
                 " height " + std::to_string(c.height));
    auto d = device("dev", c.alias == "CAST" ? Type::Chromecast : Type::DLNA, c.alias, "10.0.0.1");
    d->osVersion = c.osVersion;
    if (!c.productCap.empty()) d->setProductCap(c.productCap);
    dmr->setCurrentDevice(d);
    EXPECT_EQ(dmr->doesCurrentDeviceSupportCodec(c.codec, c.fps, c.height), c.expected);
  }
}

TEST_F(DMRManagerTest, ReceiverAppAnswersWithoutTheOptionalOperations) {
  auto roku = device("r", Type::Roku, "ROKU", "10.0.0.5");
  auto cast = device("c", Type::Chromecast, "CASTGoogle", "10.0.0.6");
  EXPECT_FALSE(dmr->isConnectionRequiredForDevice(nullptr));
  EXPECT_EQ(dmr->getDLNAuuidForDevice(nullptr), std::nullopt);
  EXPECT_TRUE(dmr->doesNativePlayerExistForDevice(roku));
  EXPECT_FALSE(dmr->doesNativePlayerExistForDevice(cast));
  EXPECT_TRUE(dmr->isNativePlayerRequiredForDevice(roku));
  EXPECT_EQ(dmr->getDLNAuuidForDevice(cast), "c");
  EXPECT_TRUE(dmr->isNativePlayerReadyOnDevice(cast));
  EXPECT_TRUE(dmr->doesNativePlayerNeedOriginalResolutionOnDevice(cast));
  std::vector<bool> answers;
  dmr->isNativePlayerInstalledOnDevice(roku, [&](bool b) { answers.push_back(b); });
  dmr->launchNativePlayerIfRequiredOnDevice(cast, [&](bool b) { answers.push_back(b); });
  dmr->launchNativePlayerIfRequiredOnDevice(nullptr, [&](bool b) { answers.push_back(b); });
  dmr->doesNativePlayerSupportAdsOnDevice(cast, [&](bool b) { answers.push_back(b); });
  dmr->sendPinToDevice(cast, "1234", [&](bool b) { answers.push_back(b); });
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
}

TEST_F(DMRManagerTest, TheAppInformationOrientationFollowsTheFrameShape) {
  struct Case {
    std::optional<std::string> aspectRatio;
    std::string orientation;
    std::optional<bool> rotates;
    std::string expected;
  };
  const Case cases[] = {{"0.5625", "landscape", {}, "portrait"},
                        {"0.5625", "portrait", {}, "landscape_left"},
                        {"0.5625", "landscape", true, "landscape"},
                        {"1.7778", "landscape", {}, "landscape"},
                        {std::nullopt, "landscape", {}, "landscape"}};
  UserDefaults::standard().set("deviceType", Value("MacOS"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aspectRatio.value_or("none") + " " + c.orientation);
    UserDefaults::standard().set("aspectRatio", c.aspectRatio ? Value(*c.aspectRatio) : Value());
    UserDefaults::standard().set("orientation", Value(c.orientation));
    auto cast = device("c", Type::Chromecast, "CAST", "10.0.0.6");
    cast->rotatesStream = c.rotates;
    cast->answersAppInformationUpdate = true;
    dmr->sendAppInformationUpdateToDevice(cast);
    ASSERT_EQ(cast->appInformationUpdates.size(), 1u);
    const Dict& record = cast->appInformationUpdates[0];
    EXPECT_EQ(record.find("orientation")->stringOr(""), c.expected);
    EXPECT_EQ(record.find("rotateOnDevice")->stringOr(""), c.rotates.value_or(false) ? "true" : "false");
    EXPECT_EQ(record.find("deviceType")->stringOr(""), "MacOS");
    EXPECT_EQ(record.find("ABTestScenario")->intOr(-1), 0);
    EXPECT_EQ(record.contains("aspectRatio"), c.aspectRatio.has_value());
  }
}

}  // namespace
}  // namespace crvn::enginetest
