#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "corvanetvsdk/CRVNCommon/CRVNBase64.h"
#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNRendererMembership.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/streaming/CRVNHLSHandler.h"
#include "corvanetvsdk/streaming/CRVNLiveStreamAccess.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "corvanetvsdk/tvapps/FireTVFinder.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSFinder.h"
#include "platform/http/HTTPConnection.h"
#include "platform/http/HTTPServer.h"
#include "platform/net/HttpClient.h"
#include "platform/values/PropertyList.h"
#include "tests/corvanetvsdk/facade/DeviceLayerWiringFixture.h"

using namespace crvn;
using namespace crvn::test;
using Calls = std::vector<std::string>;

namespace {

HttpResponse get(const std::string& url) { return HttpClient::perform(HttpRequest{.url = url}); }

void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::shared_ptr<CRVNRendererRegistry> registry() {
  return CRVNServiceManager::defaultManager().mediaControllerWrapper();
}

// The description a Cast receiver serves on port 8008, from a folder of the test.
class CastDescriptionServer {
 public:
  // Listens on that address (every address of the test's namespace with "0.0.0.0").
  explicit CastDescriptionServer(const std::string& deviceXml, const std::string& address = "127.0.0.1") {
    std::filesystem::create_directories(folder.path() / "ssdp");
    writeFile(folder.path() / "ssdp" / "device-desc.xml",
              "<?xml version=\"1.0\"?><root><device>" + deviceXml + "</device></root>");
    server->setInterface(address);
    server->setDocumentRoot(folder.path());
    server->setConnectionFactory(
        [](HTTPConfig config) { return std::make_shared<HTTPConnection>(std::move(config)); });
    server->start(8008, error);
  }
  ~CastDescriptionServer() { server->stop(); }
  bool running() const { return !error; }

 private:
  TempDir folder;
  std::shared_ptr<HTTPServer> server = std::make_shared<HTTPServer>();
  std::error_code error;
};

// The scanner's report of a receiver's service at that address.
void announced(const std::string& serviceName, const std::string& address) {
  auto receiver = std::make_shared<OCDevice>(address, 8009);
  receiver->friendlyName = serviceName;
  ChromecastController::sharedInstance()->receivers()->deviceDidComeOnline(receiver);
}

// Whether the Cast controller holds that many receivers, each described.
bool receiversDescribed(size_t count) {
  const auto devices = ChromecastController::sharedInstance()->devices();
  return devices.size() == count &&
         std::all_of(devices.begin(), devices.end(), [](const auto& device) { return device->described(); });
}

}  // namespace

TEST_F(DeviceLayerWiringTest, TheStreamingServerAnswersOnTheWifiAddress) {
  const auto url = CorvaneTV::HttpServerURL();
  ASSERT_TRUE(url);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*url, match, std::regex(R"(http://10\.77\.0\.1:(\d+))"))) << *url;
  const int port = std::stoi(match[1]);
  EXPECT_GE(port, 8080);
  EXPECT_LE(port, 8090);

  const HttpResponse ping = get(*url + "/ping");
  EXPECT_EQ(ping.status, 200) << ping.error;
  EXPECT_EQ(ping.body, "pong");
}

// The playback task's proxy URL names the running proxy on the Wi-Fi address;
// tokens it never issued answer 404.
TEST_F(DeviceLayerWiringTest, TheStreamingProxyIssuesURLsOnTheWifiAddress) {
  auto item = std::make_shared<CRVNMediaItem>(std::string("http://10.77.0.2/clip.mp4"), std::string("Clip"));
  const auto url = CRVNRendererEngineHost::current()->createProxyContextForMediaItem(item, nullptr);
  ASSERT_TRUE(url);
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(*url, match, std::regex(R"((http://10\.77\.0\.1:(\d+))/proxy/[0-9a-f]{32}\.mp4)")))
      << *url;
  const int port = std::stoi(match[2]);
  EXPECT_GE(port, 8081);
  EXPECT_LE(port, 8090);
  EXPECT_EQ(get(std::string(match[1]) + "/proxy/0123456789abcdef0123456789abcdef.mp4").status, 404);
}

// Once started, the segment store's playlist names segments on the server URL,
// and the facade's stop ends its pulling and drops the segments.
TEST_F(DeviceLayerWiringTest, TheSegmentStoreServesOnTheServerURLAndTheFacadeStopsIt) {
  auto store = CRVNHLSHandler::defaultHLSHandler();
  store->startScreenGrabbing();
  ASSERT_TRUE(runUntil([&] { return !store->getKeysForDataSegments().empty(); }));
  const std::string url = CorvaneTV::HttpServerURL().value_or("");
  const HttpResponse playlist = get(url + "/corvane_streaming");
  EXPECT_EQ(playlist.status, 200);
  EXPECT_NE(playlist.body.find(",\n" + url + "/thinstream/"), std::string::npos) << playlist.body;

  CRVNNeighbours::hlsStore()->stopScreenGrabbing();
  store->serialDispatchQueue()->sync([] {});
  EXPECT_TRUE(store->getKeysForDataSegments().empty());
  EXPECT_EQ(get(url + "/corvane_streaming").body,
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:0\n#EXT-X-ENDLIST");
}

// Only the file given to play is served, under the URL made for its play
// (its token included): not the media folder's other files, nor anything
// else, even under the root folder.
TEST_F(DeviceLayerWiringTest, OnlyTheFileGivenToPlayIsServedUnderItsURLEvenUnderTheRootFolder) {
  writeFile(media.path() / "clip.mp4", "movie bytes");
  writeFile(media.path() / "other.mp4", "other bytes");
  writeFile(home.path() / "secret.txt", "private");
  const std::string url = CorvaneTV::HttpServerURL().value_or("");
  auto server = CRVNServiceManager::defaultManager().httpServer();
  const auto clip = server->URLForLocalPath((media.path() / "clip.mp4").string());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->rfind(url + "/clip.mp4?token=", 0), 0u) << *clip;
  EXPECT_EQ(get(*clip).body, "movie bytes");
  EXPECT_EQ(get(url + "/clip.mp4").status, 404);
  EXPECT_EQ(get(url + "/other.mp4").status, 404);

  // A stream sets the root folder as document root.
  server->setDocumentRoot("/");
  const auto again = server->URLForLocalPath((media.path() / "clip.mp4").string());
  ASSERT_TRUE(again);
  EXPECT_EQ(get(*again).body, "movie bytes");
  // The earlier play's token no longer opens it.
  EXPECT_EQ(get(again->substr(0, again->find('?')) + clip->substr(clip->find('?'))).status, 404);
  EXPECT_EQ(get(url + (media.path() / "other.mp4").string()).status, 404);
  EXPECT_EQ(get(url + (home.path() / "secret.txt").string()).status, 404);
  EXPECT_EQ(get(url + "/etc/hostname").status, 404);
}

TEST_F(DeviceLayerWiringTest, TheCapabilityDatabaseIsLoaded) {
  struct AliasCase {
    std::string modelName;
    std::optional<std::string> alias;
  };
  for (const auto& [modelName, alias] : std::vector<AliasCase>{{"KDL-40EX500", "SonyTV"},
                                                               {"NMR", "PhilipsTV"},
                                                               {"Rockchip Media Renderer", "XBMC"},
                                                               {"Toaster", {}}}) {
    CRVNRendererDevice device;
    device.setModelName(modelName);
    EXPECT_EQ(CRVNRendererCapabilitiesManager::defaultManager().aliasForRendererDevice(device), alias)
        << modelName;
  }

  auto host = CRVNStreamHost::current();
  struct MappingCase {
    std::string alias, path, mappedPath, type, mappedType;
  };
  for (const auto& c :
       std::vector<MappingCase>{{"SamsungTV", "/a/x.mov", "/a/x.mov.mp4", "video/quicktime", "video/mp4"},
                                {"SonyTV", "/x.png", "/x.png.jpg", "video/quicktime", "video/quicktime"},
                                {"CAST", "/x.mov", "/x.mov", "video/quicktime", "video/quicktime"}}) {
    const CRVNStreamDevice device{.alias = c.alias, .description = c.alias, .workarounds = {}};
    EXPECT_EQ(host->mappedPath(c.path, &device), c.mappedPath) << c.alias;
    EXPECT_EQ(host->mappedContentType(c.type, &device), c.mappedType) << c.alias;
  }
  EXPECT_EQ(host->mappedPath("/x.mov", nullptr), "/x.mov");

  std::string type, features;
  const CRVNStreamDevice sharp{.alias = "SharpTV", .description = "Sharp", .workarounds = {}};
  ASSERT_TRUE(host->getContentType(type, features, "video/quicktime", &sharp));
  EXPECT_EQ(type, "video/mp4");
  EXPECT_NE(features.find("DLNA.ORG_FLAGS="), std::string::npos);
  EXPECT_NE(host->dlnaExtensionsForFileAtPath("/x.mp4", "").find("DLNA.ORG_FLAGS="), std::string::npos);
}

// A television refused for want of an alias is listed once a capabilities
// document handed over later knows its model.
TEST_F(DeviceLayerWiringTest, ARefusedDeviceIsListedAfterACapabilitiesUpdateKnowsIt) {
  auto members = std::dynamic_pointer_cast<CRVNRendererMembership>(registry());
  ASSERT_TRUE(members);
  auto device = std::make_shared<CRVNRendererDevice>();
  device->setUuid("toaster-0001");
  device->setFriendlyName("Kitchen Toaster");
  device->setModelName("Toaster 3000");
  device->setHost("10.77.0.2");
  members->addMediaRenderer(device, CRVNDeviceRoad::controlPoint);
  loop.runUntilIdle();
  EXPECT_TRUE(registry()->rendererDevices().empty());

  auto& capabilities = CRVNRendererCapabilitiesManager::defaultManager();
  const auto loaded = capabilities.plistDict();
  const std::string document = writeXmlPropertyList(
      Value(Dict{{"version", "99"}, {"Aliases", Dict{{"^Toaster 3000$", "ToasterTV"}}}}));
  capabilities.loadDeviceCapabilities(CRVNBase64::encode(Data(document.begin(), document.end())));
  EXPECT_TRUE(runUntil([] { return registry()->rendererDevices().size() == 1; }));
  EXPECT_EQ(registry()->rendererDevices(), CRVNRendererRegistry::DeviceList{device});
  EXPECT_EQ(device->alias(), "ToasterTV");
  // The other cases of this process see the list and the document the SDK had.
  members->removeDeviceWithUUIDAtHost("toaster-0001", "10.77.0.2", CRVNDeviceRoad::controlPoint);
  loop.runUntilIdle();
  if (loaded) capabilities.setDevicesListFromPropertyList(*loaded);
}

TEST_F(DeviceLayerWiringTest, AlertsReachTheHostDelegate) {
  using Member = CorvaneTVDelegateMember;
  struct Case {
    std::vector<Member> answers;
    bool showsAlertsItself;
    Calls expected;
  };
  for (const auto& c : std::vector<Case>{
           {{Member::showSDKAlertForType, Member::alertFromSDK},
            false,
            {"host showSDKAlertForType 2", "host alert 2 Title / Message"}},
           {{Member::showSDKAlertForType, Member::alertFromSDK}, true, {"host showSDKAlertForType 2"}},
           {{Member::alertFromSDK}, true, {"host alert 2 Title / Message"}},
           {{}, false, {}}}) {
    host.answers = c.answers;
    host.showsAlertsItself = c.showsAlertsItself;
    log.clear();
    CRVNCommon::showAlertWithType(2, "Title", "Message");
    EXPECT_EQ(log.calls(), c.expected);
  }
}

TEST_F(DeviceLayerWiringTest, TransportStatusesReachAHostDelegateThatTakesThem) {
  auto engineHost = CRVNRendererEngineHost::current();
  engineHost->updateTransportStatus(CRVNTransportStatus::ErrorOccurred);
  EXPECT_TRUE(log.calls().empty());
  host.answers.push_back(CorvaneTVDelegateMember::updateTransportStatus);
  engineHost->updateTransportStatus(CRVNTransportStatus::ErrorOccurred);
  engineHost->updateTransportStatus(CRVNTransportStatus::MediaEnd);
  EXPECT_EQ(log.calls(), (Calls{"host updateTransportStatus 1", "host updateTransportStatus 2"}));
}

TEST_F(DeviceLayerWiringTest, ADiscoveredCastDeviceIsListedCanBeMadeCurrentAndLeaves) {
  CastDescriptionServer description(
      "<friendlyName>Living Room TV</friendlyName><modelName>Chromecast</modelName>"
      "<manufacturer>Google Inc.</manufacturer><UDN>uuid:cafe-0001</UDN>");
  ASSERT_TRUE(description.running());
  auto& devices = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto receiver = std::make_shared<OCDevice>("127.0.0.1", 8009);
  receiver->friendlyName = "Living Room TV";

  // The scanner's report: the controller reads the description and hands the device to the registry.
  ChromecastController::sharedInstance()->receivers()->deviceDidComeOnline(receiver);
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::detectedMediaRenderers().size() == 2; }));
  const auto detected = CorvaneTV_DevicesAndMedia::detectedMediaRenderers();
  auto cast = std::dynamic_pointer_cast<ChromecastDevice>(detected[0]);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast->uuid(), "cafe-0001");
  EXPECT_EQ(cast->alias(), "CASTGoogle");
  EXPECT_EQ(detected[1]->uuid(), CorvaneTV_DevicesAndMedia::kLocalDeviceUUID);
  EXPECT_EQ(devices.deviceCount(), 1);
  EXPECT_EQ(CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0001"), cast);
  EXPECT_EQ(CRVNStreamHost::current()->rendererDeviceWithHost("127.0.0.1")->alias, "CASTGoogle");

  // Made current, it is the device the records, the logs and the streaming server see.
  EXPECT_TRUE(registry()->setCurrentDeviceWithUUID("cafe-0001", false));
  EXPECT_EQ(registry()->currentDevice(), cast);
  EXPECT_EQ(CRVNRendererDevice::currentDevice(), cast);
  EXPECT_EQ(CRVNCommon::GetShortRendererName(), "Living");
  EXPECT_EQ(CRVNStreamHost::current()->currentRendererType(), 2);

  // A device that is gone cannot be made current; the host hears of it and the current one stays.
  EXPECT_FALSE(registry()->setCurrentDeviceWithUUID("gone", false));
  EXPECT_EQ(log.calls(),
            (Calls{"host showSDKAlertForType 1",
                   "host alert 1 Selected Media Renderer is no longer available. /  [lost gone]"}));
  EXPECT_EQ(registry()->currentDevice(), cast);

  // A receiver that stops answering leaves the list, and with it the current device.
  ChromecastController::sharedInstance()->chromecastDeviceDidStopAnswering(cast, true);
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::detectedMediaRenderers().size() == 1; }));
  EXPECT_EQ(registry()->currentDevice(), nullptr);
  EXPECT_EQ(devices.deviceCount(), 0);
  EXPECT_FALSE(CRVNStreamHost::current()->currentRendererType());
}

// A receiver seen at two addresses is listed at each, as a copy of it at
// another host would be; the streaming server takes each listed device for
// the one at its own address alone, and the current one for its own.
TEST_F(DeviceLayerWiringTest, ACastReceiverSeenAtTwoAddressesIsListedAtEach) {
  CastDescriptionServer description(
      "<friendlyName>Den TV</friendlyName><modelName>Chromecast</modelName>"
      "<manufacturer>Google Inc.</manufacturer><UDN>uuid:cafe-0002</UDN>",
      "0.0.0.0");
  ASSERT_TRUE(description.running());
  // The scanner reports the receiver once per address it resolved: this
  // computer's loopback, then its network address.
  announced("Chromecast-den", "127.0.0.1");
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0002") != nullptr; }));
  announced("Chromecast-den", "10.77.0.1");
  ASSERT_TRUE(runUntil([] { return receiversDescribed(2); }));
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::sharedInstance().deviceCount() == 2; }));
  loop.runUntilIdle();
  EXPECT_EQ(CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0002")->host(), "127.0.0.1");

  const auto listedAt = [](const std::string& host) -> std::shared_ptr<CRVNRendererDevice> {
    for (const auto& device : registry()->rendererDevices())
      if (device->host() == host) return device;
    return nullptr;
  };
  ASSERT_TRUE(listedAt("10.77.0.1"));
  ASSERT_TRUE(registry()->setCurrentDevice(listedAt("10.77.0.1"), false));
  EXPECT_EQ(CRVNStreamHost::current()->currentDeviceAddresses(), std::vector<std::string>{"10.77.0.1"});
  for (const char* host : {"127.0.0.1", "10.77.0.1"}) {
    const auto device = CRVNStreamHost::current()->rendererDeviceWithHost(host);
    ASSERT_TRUE(device) << host;
    EXPECT_EQ(device->alias, "CASTGoogle") << host;
    EXPECT_EQ(listedAt(host)->addresses(), std::vector<std::string>{host});
  }
}

// The chosen TV stops answering while a device of another host that repeats
// its uuid is listed beside it; that device stays listed, as a device of its
// own. The stop that follows, given the TV's stale record (the list refresh
// stops the mirroring before it clears the application's current device),
// selects nothing: the look-alike is never the device layer's current device,
// and the streaming server refuses it as it refuses any other host.
TEST_F(DeviceLayerWiringTest, AStopGivenTheLostTVsRecordNeverSelectsALookAlikeOfItsUuid) {
  CastDescriptionServer description(
      "<friendlyName>Hall TV</friendlyName><modelName>Chromecast</modelName>"
      "<manufacturer>Google Inc.</manufacturer><UDN>uuid:cafe-0003</UDN>",
      "0.0.0.0");
  ASSERT_TRUE(description.running());
  auto controller = ChromecastController::sharedInstance();
  announced("Chromecast-hall", "127.0.0.1");
  ASSERT_TRUE(runUntil([] { return CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0003") != nullptr; }));
  auto tv =
      std::dynamic_pointer_cast<ChromecastDevice>(CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0003"));
  ASSERT_TRUE(tv);
  CorvaneTV_DevicesAndMedia::setChosenDevice(tv);
  ASSERT_EQ(registry()->currentDevice(), tv);
  announced("Chromecast-hall-copy", "10.77.0.1");
  ASSERT_TRUE(runUntil([] { return receiversDescribed(2); }));

  controller->chromecastDeviceDidStopAnswering(tv, true);
  ASSERT_TRUE(runUntil([] {
    auto listed = CorvaneTV_DevicesAndMedia::rendererByUUID("cafe-0003");
    return listed && listed->host() == "10.77.0.1";
  }));
  EXPECT_EQ(registry()->currentDevice(), nullptr);
  CorvaneTV_DevicesAndMedia::stopMediaOnDevice(tv);
  loop.runUntilIdle();
  EXPECT_EQ(registry()->currentDevice(), nullptr);
  EXPECT_EQ(CRVNStreamHost::current()->currentDeviceAddressesIfAny(), std::nullopt);
  // The look-alike stands for another host: none of this computer's addresses.
  const auto noAddressOfOurs = [] { return std::vector<InterfaceAddress>{}; };
  EXPECT_FALSE(CRVNLiveStreamAccess::mayRequest(
      "10.77.0.1", CRVNStreamHost::current()->currentDeviceAddressesIfAny(), noAddressOfOurs));

  // The process's one controller forgets this case's receivers.
  CorvaneTV_DevicesAndMedia::setChosenDevice(nullptr);
  controller->reloadChromecastDevice();
  loop.runUntilIdle();
}

// Every family's discovery takes a device back by its uuid and host, and
// never one the Cast road listed: a record of its family that repeats the
// listed TV's uuid from another host leaves without the TV, and so does one
// at the TV's own host while the Cast road lists the TV (a Cast receiver's
// DIAL device has its uuid); once the control point lists the TV, the
// record at the TV's host takes it off the list.
TEST_F(DeviceLayerWiringTest, EveryFamilyRemovesADeviceByItsUuidAndHost) {
  struct Family {
    const char* name;
    // A device of the family at that host, and its removal by the family's finder.
    std::function<std::shared_ptr<CRVNRendererDevice>(const std::string& host)> make;
    std::function<void(const std::shared_ptr<CRVNRendererDevice>&)> remove;
  };
  const auto record = [](const std::string& host, const std::string& uuid) {
    auto device = std::make_shared<CRVNRendererDevice>();
    device->setUuid(uuid);
    device->setFriendlyName(std::string("Hall TV"));
    device->setLocation("http://" + host + ":1400/description.xml");
    return device;
  };
  // The families' finders, with the routes the wiring installs.
  CRVNNeighbours::lgFinder();
  CRVNNeighbours::samsungFinder();
  CRVNNeighbours::fireTVFinder();
  CRVNNeighbours::relayFinder();
  const std::vector<Family> families{
      {"DIAL",
       [&](const std::string& host) { return DialDevice::create(*record(host, "hall-dial"), {}, ""); },
       [](const auto& device) {
         DialFinder::onlyInstance()->dialDeviceRemoved(std::dynamic_pointer_cast<DialDevice>(device));
       }},
      {"Fire TV",
       [&](const std::string& host) {
         return FireTVDevice::createFromRenderer(*record(host, "hall-firetv"), {}, {});
       },
       [](const auto& device) {
         FireTVFinder::onlyInstance()->FireTVDeviceRemoved(std::dynamic_pointer_cast<FireTVDevice>(device));
       }},
      {"Samsung",
       [&](const std::string& host) {
         return SAMSUNGWSDevice::create(*record(host, "hall-samsung"), {}, {});
       },
       [](const auto& device) {
         SAMSUNGWSFinder::onlyInstance()->WSDeviceRemoved(std::dynamic_pointer_cast<SAMSUNGWSDevice>(device));
       }},
      {"LG",
       [](const std::string& host) -> std::shared_ptr<CRVNRendererDevice> {
         auto device = LGTVWSDevice::initWithDictionary(
             Dict{{"serviceId", LGTVWSDevice::kServiceId}, {"UUID", "hall-lg"}, {"address", host}}, nullptr);
         if (device) device->setIsActiveLGTVWSDevice(true);
         return device;
       },
       [](const auto& device) {
         LGTVWSFinder::onlyInstance()->LGTVWSDeviceRemoved(std::dynamic_pointer_cast<LGTVWSDevice>(device));
       }},
  };
  auto members = std::dynamic_pointer_cast<CRVNRendererMembership>(registry());
  ASSERT_TRUE(members);
  for (const Family& family : families) {
    auto repeat = family.make("10.77.0.9");
    ASSERT_TRUE(repeat && repeat->uuid()) << family.name;
    // The TV listed by the Cast road under the family's uuid for that device, at its own host.
    auto tv = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("10.77.0.5", 8009), nullptr);
    tv->setUuid(repeat->uuid());
    tv->setFriendlyName(std::string("Hall TV"));
    tv->setModelName(std::string("Chromecast"));
    tv->setManufacturer(std::string("Google Inc."));
    members->addMediaRenderer(tv, CRVNDeviceRoad::cast);
    loop.runUntilIdle();
    ASSERT_EQ(registry()->rendererDevices(), CRVNRendererRegistry::DeviceList{tv}) << family.name;

    family.remove(repeat);
    loop.runUntilIdle();
    EXPECT_EQ(registry()->rendererDevices(), CRVNRendererRegistry::DeviceList{tv}) << family.name;

    auto atTheTVsHost = family.make("10.77.0.5");
    ASSERT_TRUE(atTheTVsHost && atTheTVsHost->uuid() == repeat->uuid()) << family.name;
    family.remove(atTheTVsHost);
    loop.runUntilIdle();
    EXPECT_EQ(registry()->rendererDevices(), CRVNRendererRegistry::DeviceList{tv}) << family.name;

    const std::string uuid = repeat->uuid().value_or("");
    members->removeDeviceWithUUIDAtHost(uuid, "10.77.0.5", CRVNDeviceRoad::cast);
    members->addMediaRenderer(tv, CRVNDeviceRoad::controlPoint);
    loop.runUntilIdle();
    ASSERT_EQ(registry()->rendererDevices(), CRVNRendererRegistry::DeviceList{tv}) << family.name;
    family.remove(atTheTVsHost);
    EXPECT_TRUE(runUntil([] { return registry()->rendererDevices().empty(); })) << family.name;
    members->removeDeviceWithUUIDAtHost(uuid, "10.77.0.5", CRVNDeviceRoad::controlPoint);
    loop.runUntilIdle();
  }
}
