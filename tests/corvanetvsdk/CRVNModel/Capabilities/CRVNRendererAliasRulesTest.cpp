#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererAliasRules.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "tests/corvanetvsdk/CRVNModel/Capabilities/CapabilitiesTestSupport.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

using Text = std::optional<std::string>;
using Rules = CRVNRendererAliasRules;
const Text none = std::nullopt;

struct Description {
  Text alias{}, manufacturer{}, manufacturerURL{}, modelName{}, modelNumber{}, modelURL{}, modelDescription{},
      friendlyName{};
};

std::shared_ptr<CRVNRendererDevice> deviceWith(const Description& d) {
  auto device = std::make_shared<CRVNRendererDevice>();
  device->setAlias(d.alias);
  device->setManufacturer(d.manufacturer);
  device->setManufacturerURL(d.manufacturerURL);
  device->setModelName(d.modelName);
  device->setModelNumber(d.modelNumber);
  device->setModelURL(d.modelURL);
  device->setModelDescription(d.modelDescription);
  device->setFriendlyName(d.friendlyName);
  return device;
}

// A manager holding the built-in document, in a private HOME.
class AliasTest : public ::testing::Test {
 protected:
  AliasTest() { manager.setDevicesListFromPropertyList(test::standardDocument()); }
  test::TempHome home;
  CRVNRendererCapabilitiesManager manager;
};

TEST_F(AliasTest, DescriptionsGiveTheirAliases) {
  struct Case {
    const char* name;
    Description d;
    Text expected;
  } cases[] = {
      {"Roku keeps its own alias", {"ROKU", "LG Electronics", Rules::kLGURL}, "ROKU"},
      {"Cast by Google", {"CAST", "Google Inc."}, "CASTGoogle"},
      {"Cast by another maker", {"CAST", "Lenovo"}, "CAST"},
      {"own receiver renderer", {none, "CorvaneTV BV"}, "ANDROIDTV"},
      {"own receiver on a Fire TV", {"FireTVOON", "CorvaneTV BV"}, "FireTVOON"},
      {"own receiver by model name", {none, "Acme", none, "CorvaneTV DLNA DMR"}, "ANDROIDTV"},
      {"Hisense by friendly name", {none, "Acme", none, "X1", "1", none, none, "Smart TV"}, "HisenseTV"},
      {"Hisense by model name", {none, none, none, "HisenseRenderer"}, "HisenseTV"},
      {"Hisense by address", {none, "Acme", Rules::kHisenseURL, "X"}, "HisenseTV"},
      {"Living Room TV, empty texts", {none, "", none, "", "", none, none, "Living Room TV"}, "HisenseTV"},
      {"Living Room TV, no model name", {none, "", none, none, "", none, none, "Living Room TV"}, none},
      {"Smart TV by TCL", {none, "TCL", none, "X", none, none, none, "Smart TV"}, "TCLTV"},
      {"Novatek", {none, "Novatek", none, "X"}, "TCLTV"},
      {"Toshiba by friendly name",
       {none, "Acme", none, "X", none, none, none, "Toshiba Living"},
       "ToshibaTV"},
      {"Toshiba by ACCESS",
       {none, "ACCESS CO., LTD.", Rules::kACCESSURL, "-", none, Rules::kACCESSURL, "IPI Media Renderer"},
       "ToshibaTV"},
      {"Arcelik by AwoX", {none, "Acme", none, "mediaCTRL", none, Rules::kAwoXURL, none, "Salon"}, "ARCELIK"},
      {"AwoX named Philips",
       {none, "Acme", none, "mediaCTRL", none, Rules::kAwoXURL, none, "Philips 55"},
       "PhilipsTV"},
      {"Sharp by MStar", {none, "Acme", Rules::kMStarHost, "X", none, Rules::kMStarHost}, "SharpTV"},
      {"LG renderer", {none, "LG Electronics", none, "LG TV"}, "LGDLNATV"},
      {"LG by model address", {none, "Acme", none, "X", none, std::string(Rules::kLGURL) + "/"}, "LGDLNATV"},
      {"LG receiver app", {"LGTVNative", "LG Electronics", Rules::kLGURL}, "LGTVNative"},
      {"Sony by maker", {none, "Sony Corporation", none, "KD-55XF9005"}, "SonyTV"},
      {"Philips OLED", {none, "Acme", none, none, none, none, none, "55OLED806/12"}, "PhilipsTV"},
      {"LG OLED", {none, "Acme", none, none, none, none, none, "OLED55C1"}, none},
      {"Samsung by pattern", {none, "Samsung Electronics", none, "UE55MU6100"}, "SamsungTV"},
      {"Samsung by maker", {none, "SamsungTV Corp", none, "zz"}, "SamsungTV"},
      {"Philips by description", {none, "Acme", none, "zz", none, none, "a pHiLiPs renderer"}, "PhilipsTV"},
      {"Philips by friendly name", {none, "Acme", none, "", none, none, none, "Philips TV 42"}, "PhilipsTV"},
      {"Panasonic by maker", {none, "Panasonic", none, "zz"}, "PanasonicTV"},
      {"Panasonic ACCESS model", {none, "ACCESS CO.", none, "-"}, "PanasonicTV"},
      {"Sony Blu-ray by maker table", {none, "Sony", none, "Blu-ray Disc Player"}, "SonyTV"},
      {"Toshiba by maker table", {none, "TOSHIBA", none, "40RL958"}, "ToshibaTV"},
      {"Sony Bravia", {none, "Acme", none, "KDL-40W600"}, "SonyTV"},
      {"Sharp Aquos", {none, "Acme", none, "NFLC SDK v2", none, none, none, "SHARPTV living"}, "SharpTV"},
      {"Rygel", {none, "GNOME", none, "Rygel"}, "Rygel"},
      {"Windows Media Player", {none, "Microsoft", none, "Windows Media Player"}, "WMP"},
      {"Xbox", {none, "Microsoft", none, "Xbox One"}, "Xbox360"},
      {"IPI renderer", {none, "Acme", none, "zz", none, none, "IPI Media Renderer"}, "IPIMediaRenderer"},
      {"unsupported Chromecast", {none, "Google Inc.", none, "Chromecast Ultra"}, none},
      {"unsupported maker table miss", {none, "Other", none, "DTV_A1234"}, none},
      {"nothing at all", {}, none},
  };
  for (const Case& c : cases) {
    auto device = deviceWith(c.d);
    EXPECT_EQ(manager.aliasForRendererDevice(*device), c.expected) << c.name;
  }
}

TEST_F(AliasTest, DescriptionRulesStoreTheAliasPatternRulesDoNot) {
  auto android = deviceWith({none, "CorvaneTV BV"});
  EXPECT_EQ(manager.aliasForRendererDevice(*android), "ANDROIDTV");
  EXPECT_EQ(android->alias(), "ANDROIDTV");
  auto samsung = deviceWith({none, "Samsung Electronics", none, "UE55MU6100"});
  EXPECT_EQ(manager.aliasForRendererDevice(*samsung), "SamsungTV");
  EXPECT_EQ(samsung->alias(), std::nullopt);
  EXPECT_TRUE(manager.isMediaRendererSupported(*samsung));
  EXPECT_EQ(samsung->alias(), "SamsungTV");
}

TEST_F(AliasTest, SupportCheckStoresTheAnswer) {
  auto unknown = deviceWith({"stale", "Google Inc.", none, "Chromecast Ultra"});
  unknown->setAlias(std::nullopt);
  EXPECT_FALSE(manager.isMediaRendererSupported(*unknown));
  EXPECT_EQ(unknown->alias(), std::nullopt);

  auto cast = deviceWith({"CAST", "Lenovo"});
  auto lg = deviceWith({none, "LG Electronics", none, "LG TV"});
  manager.setSupportedAliases({"CAST"});
  EXPECT_TRUE(manager.isMediaRendererSupported(*cast));
  EXPECT_FALSE(manager.isMediaRendererSupported(*lg));
  EXPECT_EQ(lg->alias(), "LGDLNATV");
  EXPECT_EQ(CRVNRendererCapabilitiesManager::validAliasses(), std::vector<std::string>{"ROKU"});
}

TEST_F(AliasTest, NormalisedModelNames) {
  struct Case {
    Description d;
    Text expected;
  } cases[] = {
      {{none, "Acme", none, "M", none, "http://www.philips.com"}, "NMR"},
      {{none, "Acme", none, "M", none, none, none, "My Panasonic"}, "Panasonic VIErA"},
      {{none, "Acme", none, "SmartTV", none, Rules::kMStarHost}, "Panasonic VIErA"},
      {{none, "Acme", none, "M", none, none, none, "tpvision tv"}, "NMR"},
      {{none, "Acme", none, "M", none, none, none, "55pus7303/12"}, "NMR"},
      {{none, "Acme", none, none, none, none, none, "TV Philips"}, "NMR"},
      {{none, "Acme", none, "NFLC SDK v1.5", none, none, none, "SHARPTV"}, "AQUOS LC-99Z"},
      {{none, "Acme", none, "M"}, "M"},
      {{}, none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRVNRendererCapabilitiesManager::modelNameForRendererDevice(*deviceWith(c.d)), c.expected)
        << c.d.modelName.value_or("(null)") << " / " << c.d.friendlyName.value_or("(null)");
}

TEST_F(AliasTest, PerAliasLookups) {
  auto samsung = deviceWith({none, "Samsung Electronics", none, "UE55MU6100"});
  auto lg = deviceWith({none, "LG Electronics", none, "LG TV"});
  auto hub = deviceWith({none, "Western Digital", none, "WD TV Live Hub"});
  auto wdtv = deviceWith({none, "Western Digital", none, "WD TV Play"});
  auto unknown = deviceWith({none, "Google Inc.", none, "Chromecast"});

  EXPECT_EQ(manager.mappedPath("/media/movie.MOV", *samsung), "/media/movie.MOV.mp4");
  EXPECT_EQ(manager.mappedPath("clip.mp4", *samsung), "clip.mp4");
  EXPECT_EQ(manager.mappedPath("photo.png", *lg), "photo.png");
  EXPECT_EQ(manager.mappedPath("photo.png", *unknown), "photo.png");
  EXPECT_EQ(manager.mappedPath("dir.v2/noextension", *samsung), "dir.v2/noextension");
  EXPECT_EQ(manager.mappedContentType("video/quicktime", *samsung), "video/mp4");
  EXPECT_EQ(manager.mappedContentType("video/mp4", *samsung), "video/mp4");
  EXPECT_TRUE(manager.isContentTypeMapped("video/mkv", *samsung));
  EXPECT_FALSE(manager.isContentTypeMapped("video/mp4", *samsung));
  EXPECT_EQ(manager.keyValueSettingsForDevice(*lg), (Dict{{"DelayAfterStoppingImage", 3}}));
  EXPECT_FALSE(manager.keyValueSettingsForDevice(*samsung));

  // The exact model name's record comes before the alias's.
  EXPECT_EQ(manager.getCapabilitiesForDevice(*hub)->getCapabilitiesForMediaType(CRVNMediaType::AudioStream),
            65);
  EXPECT_EQ(manager.getCapabilitiesForDevice(*wdtv)->getCapabilitiesForMediaType(CRVNMediaType::AudioStream),
            1);
  EXPECT_TRUE(manager.getWorkaroundsForDevice(*wdtv)->isWorkaroundEnabled("UnescapeURLInDidl"));
  EXPECT_EQ(manager.getResponseTimeoutsForDevice(*lg)->timeoutForAction(CRVNRendererUPnPAction::ActionSeek),
            60);
  EXPECT_EQ(manager.getSequencesForDevice(*lg)->resetSequence(),
            (std::vector<std::string>{"Stop", "SetURI"}));
  EXPECT_EQ(manager.getCapabilitiesForDevice(*unknown), nullptr);
  EXPECT_EQ(manager.getResponseTimeoutsForDevice(*samsung), nullptr);
}

TEST_F(AliasTest, SharpContentFeatures) {
  auto sharp = deviceWith({none, "Acme", Rules::kMStarHost, "X", none, Rules::kMStarHost});
  struct Case {
    const char* type;
    const char* mapped;
    Text features;
  } cases[] = {
      {"video/x-m4v", "video/mp4",
       "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000"},
      {"audio/mp4a-latm", "audio/mp4", ""},
      {"audio/mpeg", "audio/mpeg",
       "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
      {"image/jpeg", "image/jpeg",
       "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00f00000000000000000000000000000"},
      {"video/x-msvideo", "video/avi", "DLNA.ORG_OP=01"},
      {"video/x-matroska", "video/x-matroska", none},
  };
  for (const Case& c : cases) {
    Text type = "untouched", features = "untouched";
    manager.getContentType(&type, &features, c.type, *sharp);
    EXPECT_EQ(type, c.mapped) << c.type;
    EXPECT_EQ(features, c.features) << c.type;
  }
  auto samsung = deviceWith({none, "Samsung Electronics", none, "UE55MU6100"});
  Text type = "untouched", features = "untouched";
  manager.getContentType(&type, &features, "video/mp4", *samsung);
  EXPECT_EQ(type, "untouched");
  EXPECT_EQ(features, "untouched");
}

}  // namespace
}  // namespace crvn
