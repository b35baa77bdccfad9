#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"

namespace crvn {
namespace {

TEST(CRVNRendererDeviceTest, FreshRecordAnswersTheDefaults) {
  CRVNRendererDevice device;
  EXPECT_EQ(device.mrType(), CRVNRendererType::DLNA);
  EXPECT_EQ(device.deviceType(), CRVNPlayerDeviceType::Renderer);
  EXPECT_TRUE(device.isActive());
  EXPECT_FALSE(device.supportsNativePlayer());
  EXPECT_FALSE(device.supportsNativeHLS());
  EXPECT_FALSE(device.needsProxy());
  EXPECT_EQ(device.maxDLNAURLLength(), 5000);
  EXPECT_EQ(device.connectionPermissionState(), PermissionState::Initial);
  EXPECT_EQ(device.resolution(), std::optional<std::string>(""));
  EXPECT_EQ(device.uuid(), std::nullopt);
  EXPECT_EQ(device.supportedCodecs(), CRVNCodecArray{CRVNCodec::codecWithServerString("0/0/0")});
  EXPECT_EQ(device.supportedContainers(), std::nullopt);
  EXPECT_TRUE(device.protocolInfo().isNull());
}

TEST(CRVNRendererDeviceTest, FullInitialiserSetsDerivedFieldsAndNativeHLS) {
  CRVNRendererDevice device("Living Room TV", "Model", "42", "http://192.168.1.5:8080/desc.xml", "uuid-1",
                            "http://192.168.1.5/icon.png");
  EXPECT_EQ(device.shortName(), "Living");
  EXPECT_EQ(device.name(), "Living Room TV");
  EXPECT_EQ(device.host(), "192.168.1.5");
  EXPECT_EQ(device.modelNumber(), "42");
  EXPECT_EQ(device.iconURL(), "http://192.168.1.5/icon.png");
  EXPECT_TRUE(device.supportsNativeHLS());
  EXPECT_EQ(device.connectionPermissionState(), PermissionState::Initial);
}

TEST(CRVNRendererDeviceTest, LocalPseudoDevice) {
  CRVNRendererDevice device;
  device.setUuid("iOS");
  EXPECT_EQ(device.mrType(), CRVNRendererType::Local);
  EXPECT_TRUE(device.isIOSDevice());
  device.setMrType(CRVNRendererType::Roku);  // stored, not consulted by the base
  EXPECT_EQ(device.mrType(), CRVNRendererType::Local);
}

struct ShortNameCase {
  std::optional<std::string> friendlyName;
  std::optional<std::string> shortName;
};

TEST(CRVNRendererDeviceTest, ShortNameIsTheFirstWord) {
  const ShortNameCase cases[] = {
      {"Living Room TV", "Living"}, {"Kitchen", "Kitchen"}, {" Leading", ""},
      {"Tab\tSeparated", "Tab"},    {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    CRVNRendererDevice device;
    device.setFriendlyName("placeholder name");
    device.setFriendlyName(c.friendlyName);
    EXPECT_EQ(device.shortName(), c.shortName) << c.friendlyName.value_or("(none)");
  }
}

TEST(CRVNRendererDeviceTest, LocationSetsHostOnlyWhenItChanges) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"http://192.168.1.5:49152/description.xml", "192.168.1.5"},
      {"http://[fe80::1]:8008/setup", "fe80::1"},
      {"http://tv.local/desc", "tv.local"},
      {"not a url", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  for (const auto& [location, host] : cases) {
    CRVNRendererDevice device;
    device.setLocation(location);
    EXPECT_EQ(device.host(), host) << location;
  }

  CRVNRendererDevice device;
  device.setLocation("http://192.168.1.5/d.xml");
  device.setHost("10.0.0.9");
  device.setLocation("http://192.168.1.5/d.xml");
  EXPECT_EQ(device.host(), "10.0.0.9");
}

struct ComputedCase {
  std::optional<std::string> productCap;
  std::optional<std::string> alias;
  bool storedFlags;
  bool needsProxy;
  bool supportsNativeHLS;
  int32_t maxDLNAURLLength;
};

TEST(CRVNRendererDeviceTest, ProductCapAndAliasDecideTheComputedAnswers) {
  const ComputedCase cases[] = {
      {"DLNA,Tizen,Y2017", "SamsungTV", true, false, true, 255},
      {"tIzEn", std::nullopt, false, false, true, 255},
      {std::nullopt, "FireTV", false, false, true, 5000},
      {std::nullopt, "FireTVOON", false, false, false, 5000},  // containment for the proxy, equality for HLS
      {std::nullopt, "SamsungTVNative", false, true, false, 5000},
      {std::nullopt, "RAZSamsung", false, true, false, 5000},
      {std::nullopt, "SharpTV", false, true, false, 5000},
      {std::nullopt, "ipimediarenderer", false, true, false, 5000},
      {"Y2013", "LGDLNATV", false, true, false, 5000},
      {std::nullopt, "CAST", false, false, false, 5000},
      {std::nullopt, "CAST", true, true, true, 5000},
      {std::nullopt, std::nullopt, true, true, true, 5000},
  };
  for (const auto& c : cases) {
    CRVNRendererDevice device;
    device.setProductCap(c.productCap);
    device.setAlias(c.alias);
    device.setNeedsProxy(c.storedFlags);
    device.setSupportsNativeHLS(c.storedFlags);
    SCOPED_TRACE(c.productCap.value_or("-") + " / " + c.alias.value_or("-"));
    EXPECT_EQ(device.needsProxy(), c.needsProxy);
    EXPECT_EQ(device.supportsNativeHLS(), c.supportsNativeHLS);
    EXPECT_EQ(device.maxDLNAURLLength(), c.maxDLNAURLLength);
  }
}

TEST(CRVNRendererDeviceTest, MatchesUUIDNeedsAUuid) {
  CRVNRendererDevice device;
  EXPECT_FALSE(device.matchesUUID(""));
  device.setUuid("abc");
  EXPECT_TRUE(device.matchesUUID("abc"));
  EXPECT_FALSE(device.matchesUUID("abd"));
}

TEST(CRVNRendererDeviceTest, OptionalMembersAnsweredByTheBase) {
  using M = CRVNPlayerPresentationMember;
  CRVNRendererDevice device;
  for (M member : {M::isIOSDevice, M::matchesUUID, M::iconURL, M::setIconURL, M::applicationURL,
                   M::setApplicationURL}) {
    EXPECT_TRUE(device.respondsTo(member)) << int(member);
  }
  for (M member : {M::doesSupportNativePlayerForDevice, M::setPlaybackURL, M::isConnected, M::sendPin,
                   M::getDLNAUUID, M::durationToSkipFrameInNanoSec}) {
    EXPECT_FALSE(device.respondsTo(member)) << int(member);
  }
}

// A family that answers one optional member NO: callers can tell it from one that does not answer.
class NoNativePlayerDevice : public CRVNRendererDevice {
 public:
  bool respondsTo(CRVNPlayerPresentationMember member) const override {
    return member == CRVNPlayerPresentationMember::doesSupportNativePlayerForDevice ||
           CRVNRendererDevice::respondsTo(member);
  }
  bool doesSupportNativePlayerForDevice() override { return false; }
  const char* className() const override { return "NoNativePlayerDevice"; }
};

TEST(CRVNRendererDeviceTest, AnsweringNoDiffersFromNotAnswering) {
  auto callerDefault = [](CRVNPlayerPresentation& device) {
    return device.respondsTo(CRVNPlayerPresentationMember::doesSupportNativePlayerForDevice)
               ? device.doesSupportNativePlayerForDevice()
               : true;
  };
  CRVNRendererDevice plain;
  NoNativePlayerDevice family;
  EXPECT_TRUE(callerDefault(plain));
  EXPECT_FALSE(callerDefault(family));
  EXPECT_EQ(Value(family.descriptionDict())["class"].stringOr(""), "NoNativePlayerDevice");
}

TEST(CRVNRendererDeviceTest, DescriptionDictReportsNilAndFlags) {
  CRVNRendererDevice device;
  device.setFriendlyName("Den TV");
  device.setLocation("http://10.0.0.2/d.xml");
  device.setPriority(3);
  device.setCanMute(true);
  device.setAlias("SharpTV");
  Value dict(device.descriptionDict());
  EXPECT_EQ(dict.asDict()->size(), 21u);
  EXPECT_EQ(dict.asDict()->begin()->first, "class");
  EXPECT_EQ(dict["class"].stringOr(""), "CRVNRendererDevice");
  EXPECT_EQ(dict["modelNumber"].stringOr(""), "nil");
  EXPECT_EQ(dict["shortName"].stringOr(""), "Den");
  EXPECT_EQ(dict["host"].stringOr(""), "10.0.0.2");
  EXPECT_EQ(dict["priority"].stringOr(""), "3");
  EXPECT_EQ(dict["needsProxy"].stringOr(""), "yes");
  EXPECT_EQ(dict["resolution"].stringOr(""), "");
  EXPECT_EQ(dict["canMute"].stringOr(""), "yes");
  EXPECT_EQ(dict["canControlVolume"].stringOr(""), "no");
  EXPECT_EQ(dict["name"].stringOr(""), "Den TV");
}

TEST(CRVNRendererDeviceTest, DescriptionText) {
  CRVNRendererDevice device("TV", "M1", "1", "http://h/d", "u1", std::nullopt);
  device.setManufacturer("Acme");
  EXPECT_EQ(device.description(),
            "CRVNRendererDevice {friendlyName=\"TV\", modelName=\"M1\", UUID=u1, location=http://h/d, "
            "manufacturer=\"Acme\", manufacturerURL=\"(null)\", modelURL=\"(null)\"}");
}

TEST(CRVNRendererDeviceTest, NilTextsRoundTrip) {
  EXPECT_EQ(CRVNRendererDevice::nullToString(std::nullopt), "nil");
  EXPECT_EQ(CRVNRendererDevice::nullToString("abc"), "abc");
  EXPECT_EQ(CRVNRendererDevice::nilOrString("nil"), std::nullopt);
  EXPECT_EQ(CRVNRendererDevice::nilOrString("abc"), "abc");
  EXPECT_EQ(CRVNRendererDevice::nilOrString(std::nullopt), std::nullopt);
}

TEST(CRVNRendererDeviceTest, PermissionStateObserversHearRealChanges) {
  CRVNRendererDevice device;
  std::vector<PermissionState> heard;
  device.connectionPermissionStateObservable().observe(
      &heard, [&](PermissionState, PermissionState newValue) { heard.push_back(newValue); });
  device.setConnectionPermissionState(PermissionState::ConnectionDenied);
  device.setConnectionPermissionState(PermissionState::ConnectionDenied);
  device.setConnectionPermissionState(PermissionState::ConnectionGranted);
  EXPECT_EQ(heard, (std::vector{PermissionState::ConnectionDenied, PermissionState::ConnectionGranted}));
}

TEST(CRVNRendererDeviceTest, CurrentDeviceComesFromTheInstalledSource) {
  EXPECT_EQ(CRVNRendererDevice::currentDevice(), nullptr);
  auto device = std::make_shared<CRVNRendererDevice>();
  CRVNRendererDevice::setCurrentDeviceSource([device] { return device; });
  EXPECT_EQ(CRVNRendererDevice::currentDevice(), device);
  CRVNRendererDevice::setCurrentDeviceSource(nullptr);
  EXPECT_EQ(CRVNRendererDevice::currentDevice(), nullptr);
}

// A device names itself: the name it is kept by is bounded (cut at a
// character), and so is every other text of it that a log line carries.
TEST(CRVNRendererDeviceTest, ANameAndTheDescriptionsTextsStayShortWhateverTheDeviceSends) {
  CRVNRendererDevice device;
  const std::string euro = "\xE2\x82\xAC";
  std::string huge =
      std::string(CRVNRendererDevice::kMaxFriendlyNameBytes - 1, 'n') + euro + std::string(60000, 'x');
  device.setFriendlyName(huge);
  EXPECT_EQ(device.friendlyName(), std::string(CRVNRendererDevice::kMaxFriendlyNameBytes - 1, 'n'));
  device.setFriendlyName(std::string("Living Room"));
  EXPECT_EQ(device.friendlyName(), "Living Room");
  device.setModelName(std::string(60000, 'm'));
  device.setManufacturer(std::string(60000, 'f'));
  device.setFriendlyName(huge);
  EXPECT_LT(device.description().size(), CRVNRendererDevice::kMaxFriendlyNameBytes + 2 * 200 + 400);
}

}  // namespace
}  // namespace crvn
