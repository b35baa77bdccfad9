#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/text/PeerLogScope.h"
#include "platform/text/RefusalLog.h"
#include "platform/upnp/PLT_CtrlPoint.h"
#include "platform/upnp/PLT_HttpUrl.h"
#include "platform/upnp/PLT_MediaController.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/UPnPFakes.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

struct RecordingListener : PLT_CtrlPointListener {
  NPT_Result OnDeviceAdded(PLT_DeviceDataReference device) override {
    added.push_back(device->GetUUID());
    return NPT_SUCCESS;
  }
  NPT_Result OnDeviceRemoved(PLT_DeviceDataReference device) override {
    removed.push_back(device->GetUUID());
    return NPT_SUCCESS;
  }
  NPT_Result OnActionResponse(NPT_Result result, std::shared_ptr<PLT_Action> action,
                              const PLT_UserData&) override {
    responses.emplace_back(action->GetName(), result);
    return NPT_SUCCESS;
  }
  std::vector<std::string> added, removed;
  std::vector<std::pair<std::string, NPT_Result>> responses;
};

class ControlPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctrlPoint = PLT_CtrlPoint::Create(network.environment());
    ctrlPoint->SetLogger([this](const std::string& line) { logs.push_back(line); });
    ctrlPoint->AddListener(listener);
    ctrlPoint->Start();
    renderer.serve(*network.http);
  }
  // Answers a search as the renderer, lets the description and the
  // service descriptions arrive.
  void answerSearch(const std::string& from = "10.77.0.2") {
    network.transport->deliver(renderer.searchAnswer("urn:schemas-upnp-org:device:MediaRenderer:1"), from);
    loop.runUntilIdle();
    loop.advance(200ms);
  }
  // Serves another device's documents and lets it answer a search as a root device.
  void describe(test::FakeRendererDocuments& device) {
    device.serve(*network.http);
    network.transport->deliver(device.searchAnswer("upnp:rootdevice"), device.host);
    loop.runUntilIdle();
    loop.advance(200ms);
  }
  bool logged(const std::string& part) const {
    for (const auto& line : logs)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  test::FakeMainLoop loop;
  test::FakeUPnPNetwork network;
  test::FakeRendererDocuments renderer;
  std::shared_ptr<PLT_CtrlPoint> ctrlPoint;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(ControlPointTest, SearchSendsOneMSearchWithTheUserAgent) {
  PLT_CtrlPoint::SetUserAgent("CorvaneTV");
  EXPECT_EQ(PLT_CtrlPoint::GetUserAgent(), "CorvaneTV");
  ctrlPoint->Search("roku:ecp", 5);
  loop.runUntilIdle();
  ASSERT_EQ(network.transport->sent.size(), 1u);
  EXPECT_EQ(network.transport->sent[0], SsdpPacket::mSearch("roku:ecp", 5, "CorvaneTV"));
  loop.advance(10min);
  EXPECT_EQ(network.transport->sent.size(), 1u);
}

TEST_F(ControlPointTest, NoLanAddressMeansNoSearch) {
  auto environment = network.environment();
  environment.lanAddress = [] { return std::optional<std::string>(); };
  auto lonely = PLT_CtrlPoint::Create(environment);
  lonely->Start();
  lonely->Search("upnp:rootdevice");
  loop.runUntilIdle();
  EXPECT_TRUE(network.transport->sent.empty());
}

TEST_F(ControlPointTest, AnAnsweredRendererIsDescribedAndReportedOnce) {
  answerSearch();
  EXPECT_EQ(network.http->countRequestsTo(renderer.location()), 1u);
  EXPECT_EQ(listener->added, std::vector<std::string>{renderer.uuid});
  ASSERT_EQ(ctrlPoint->GetRootDevices().size(), 1u);
  auto root = ctrlPoint->GetRootDevices()[0];
  EXPECT_EQ(root->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:*")
                ->FindStateVariable("Volume")
                ->rangeMaximum,
            100);
  for (const auto& request : network.http->requests()) {
    EXPECT_EQ(request.maxResponseBytes, PLT_Constants::kMaxDescriptionBytes);
    EXPECT_FALSE(request.followRedirects);
  }
  // Answers and announcements of a known device only renew its lease.
  answerSearch();
  network.transport->deliver(renderer.notify("ssdp:alive"), renderer.host, true);
  loop.runUntilIdle();
  EXPECT_EQ(network.http->countRequestsTo(renderer.location()), 1u);
  EXPECT_EQ(listener->added.size(), 1u);
}

TEST_F(ControlPointTest, ServiceDescriptionsWaitATenthOfASecond) {
  network.transport->deliver(renderer.searchAnswer("upnp:rootdevice"), renderer.host);
  loop.runUntilIdle();
  EXPECT_EQ(network.http->requests().size(), 1u);
  loop.advance(99ms);
  EXPECT_EQ(network.http->requests().size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(network.http->requests().size(), 4u);
  EXPECT_EQ(listener->added.size(), 1u);
}

TEST_F(ControlPointTest, HostileLocationsAreRefusedWithoutAFetch) {
  struct Case {
    const char* name;
    std::string location;
    std::string from;
  };
  const Case cases[] = {
      {"another host", "http://10.77.0.3:49152/description.xml", "10.77.0.2"},
      {"loopback", "http://127.0.0.1:49152/description.xml", "127.0.0.1"},
      {"public", "http://8.8.8.8/description.xml", "8.8.8.8"},
      {"https", "https://10.77.0.2/description.xml", "10.77.0.2"},
      {"host name", "http://tv.local/description.xml", "10.77.0.2"},
      {"no location", "", "10.77.0.2"},
  };
  for (const Case& c : cases) {
    std::string answer = renderer.searchAnswer("upnp:rootdevice");
    const size_t at = answer.find(renderer.location());
    answer.replace(at, renderer.location().size(), c.location);
    network.transport->deliver(answer, c.from);
    loop.runUntilIdle();
    loop.advance(1s);
    EXPECT_TRUE(network.http->requests().empty()) << c.name;
  }
  EXPECT_TRUE(listener->added.empty());
  EXPECT_TRUE(logged("not the sender's address"));
  EXPECT_TRUE(logged("not on the local network"));
}

// Any host can send a datagram whose source is the television's address:
// what an announcement or a search answer names is refused for a stranger,
// also when the television's own host answers the description fetch it asked
// for. The program's own inspection of a remembered device is its own.
TEST_F(ControlPointTest, WhatADatagramNamesIsRefusedForAStrangerWhateverItsSource) {
  const std::string television = renderer.host;
  PeerLogScope::setTelevisionTest([television](std::string_view address) { return address == television; });
  std::vector<std::pair<std::string, bool>> lines;  // with whether a stranger's work logged it
  ctrlPoint->SetLogger(
      [&](const std::string& line) { lines.emplace_back(line, PeerLogScope::isStrangerAtWork()); });
  const std::string base = renderer.base();
  network.http->setBody(base + "/gone.xml", "", 404);
  network.http->setBody(base + "/junk.xml", "<html>not a device</html>");
  auto datagram = [&](std::string text, const std::string& uuid, const std::string& location) {
    text.replace(text.find(renderer.location()), renderer.location().size(), location);
    for (size_t at = text.find(renderer.uuid); at != std::string::npos; at = text.find(renderer.uuid, at))
      text.replace(at, renderer.uuid.size(), uuid);
    const bool multicast = text.starts_with("NOTIFY");
    return [this, text, television, multicast] { network.transport->deliver(text, television, multicast); };
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* line;
    bool stranger;
  };
  const Case cases[] = {
      {"an announcement naming another host",
       datagram(renderer.notify("ssdp:alive"), "named-1", "http://10.77.0.9:49152/description.xml"),
       "Refusing device named-1: LOCATION 10.77.0.9 is not the sender's address", true},
      {"a search answer naming no URL",
       datagram(renderer.searchAnswer("upnp:rootdevice"), "named-2", "http://tv.local/description.xml"),
       "Refusing device named-2: LOCATION", true},
      {"an announcement naming a description the television does not have",
       datagram(renderer.notify("ssdp:alive"), "named-3", base + "/gone.xml"), "No description of named-3",
       true},
      {"a search answer naming an unreadable description",
       datagram(renderer.searchAnswer("upnp:rootdevice"), "named-4", base + "/junk.xml"),
       "Refusing the description of named-4", true},
      {"the program's own inspection", [&] { ctrlPoint->InspectDevice(base + "/gone.xml", "inspected"); },
       "No description of inspected", false},
  };
  for (const Case& c : cases) {
    lines.clear();
    c.act();
    loop.runUntilIdle();
    loop.advance(1s);
    EXPECT_NE(lines.empty() ? std::string::npos : lines[0].first.find(c.line), std::string::npos) << c.name;
    for (const auto& [line, stranger] : lines) EXPECT_EQ(stranger, c.stranger) << c.name << ": " << line;
  }
  PeerLogScope::setTelevisionTest(nullptr);
  ctrlPoint->SetLogger(nullptr);
  EXPECT_TRUE(listener->added.empty());
}

TEST_F(ControlPointTest, OversizedOrMalformedDescriptionsAddNothing) {
  network.http->setBody(renderer.location(),
                        "<root>" + std::string(PLT_Constants::kMaxDescriptionBytes, ' ') + "</root>");
  answerSearch();
  EXPECT_TRUE(listener->added.empty());
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
  network.http->setBody(renderer.location(), "<html>not a device</html>");
  answerSearch();
  EXPECT_TRUE(listener->added.empty());
  // A later good description is taken.
  renderer.serve(*network.http);
  answerSearch();
  EXPECT_EQ(listener->added.size(), 1u);
}

TEST_F(ControlPointTest, AnUnreadableServiceDescriptionRemovesTheRootUnlessItIsDial) {
  network.http->setBody(renderer.base() + "/upnp/ConnectionManager.xml", "<html/>");
  answerSearch();
  EXPECT_TRUE(listener->added.empty());
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());

  test::FakeRendererDocuments dial;
  dial.host = "10.77.0.5";
  dial.uuid = "dial-1";
  dial.deviceType = "urn:dial-multiscreen-org:device:dial:1";
  dial.serve(*network.http);
  network.http->setBody(dial.base() + "/upnp/AVTransport.xml", "<html/>");
  HttpResponse description;
  description.status = 200;
  description.body = dial.description();
  description.headers = {{"application-url", "http://10.77.0.5:8008/apps/"}};
  network.http->setAnswer(dial.location(), description);
  network.transport->deliver(dial.searchAnswer("urn:dial-multiscreen-org:device:dial:1"), dial.host);
  loop.runUntilIdle();
  loop.advance(200ms);
  ASSERT_FALSE(listener->added.empty());
  EXPECT_EQ(listener->added.front(), "dial-1");
  EXPECT_EQ(ctrlPoint->GetRootDevices().at(0)->GetApplicationUrl(), "http://10.77.0.5:8008/apps/");
}

TEST_F(ControlPointTest, ARokuPlayerIsReportedAfterEachGoodServiceDescription) {
  renderer.deviceType = "urn:roku-com:device:player:1-0";
  renderer.serve(*network.http);
  network.transport->deliver(renderer.searchAnswer("roku:ecp"), renderer.host);
  loop.runUntilIdle();
  loop.advance(200ms);
  EXPECT_EQ(listener->added.size(), 3u);
}

TEST_F(ControlPointTest, GoodbyeAndAnExpiredLeaseRemoveTheDevice) {
  answerSearch();
  ASSERT_EQ(listener->added.size(), 1u);
  network.transport->deliver(renderer.notify("ssdp:byebye"), renderer.host, true);
  loop.runUntilIdle();
  EXPECT_EQ(listener->removed, std::vector<std::string>{renderer.uuid});

  network.transport->deliver(renderer.notify("ssdp:alive", 100), renderer.host, true);
  loop.runUntilIdle();
  loop.advance(200ms);
  ASSERT_EQ(listener->added.size(), 2u);
  loop.advance(100s);
  EXPECT_EQ(listener->removed.size(), 1u);
  network.transport->deliver(renderer.notify("ssdp:alive", 100), renderer.host, true);
  loop.runUntilIdle();
  loop.advance(100s);
  EXPECT_EQ(listener->removed.size(), 1u);
  loop.advance(11s);
  EXPECT_EQ(listener->removed.size(), 2u);
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
}

// A goodbye names its device by uuid alone: one from another address is
// ignored, with a log line an episode; the device's own host is heard.
TEST_F(ControlPointTest, AGoodbyeCountsOnlyFromTheHostTheDeviceWasDescribedFrom) {
  answerSearch();
  ASSERT_EQ(listener->added.size(), 1u);
  auto ignoredLines = [this] {
    return std::count_if(logs.begin(), logs.end(), [](const std::string& line) {
      return line.find("Ignoring a goodbye") != std::string::npos;
    });
  };
  for (bool multicast : {true, false, true})
    network.transport->deliver(renderer.notify("ssdp:byebye"), "10.77.0.66", multicast);
  loop.runUntilIdle();
  EXPECT_TRUE(listener->removed.empty());
  EXPECT_EQ(ctrlPoint->GetRootDevices().size(), 1u);
  EXPECT_EQ(ignoredLines(), 1);

  loop.advance(RefusalLog::kQuietPeriod);
  network.transport->deliver(renderer.notify("ssdp:byebye"), "10.77.0.67", true);
  loop.runUntilIdle();
  EXPECT_EQ(ignoredLines(), 2);
  EXPECT_TRUE(logged("(3 goodbyes refused in the previous episode)"));
  EXPECT_TRUE(listener->removed.empty());

  network.transport->deliver(renderer.notify("ssdp:byebye"), renderer.host, true);
  loop.runUntilIdle();
  EXPECT_EQ(listener->removed, std::vector<std::string>{renderer.uuid});
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
}

TEST_F(ControlPointTest, RemovalsByUuidAndOfAllRendererRoots) {
  EXPECT_EQ(ctrlPoint->RemoveDeviceByUUID("nobody", false), NPT_FAILURE);
  answerSearch();
  test::FakeRendererDocuments server;
  server.host = "10.77.0.8";
  server.uuid = "server-1";
  server.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
  describe(server);
  ASSERT_EQ(ctrlPoint->GetRootDevices().size(), 2u);

  EXPECT_EQ(ctrlPoint->RemoveRendererRootDevices(), NPT_SUCCESS);
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
  EXPECT_EQ(listener->removed, std::vector<std::string>{renderer.uuid});
  // The media server, taken off silently, is described again on the next answer.
  network.transport->deliver(server.searchAnswer("upnp:rootdevice"), server.host);
  loop.runUntilIdle();
  EXPECT_EQ(network.http->countRequestsTo(server.location()), 2u);

  // A root taken off by uuid ahead of another in the table: the listeners
  // hear of that root alone, and the other stays.
  answerSearch();
  test::FakeRendererDocuments later;
  later.host = "10.77.0.9";
  later.uuid = "renderer-2";
  describe(later);
  ASSERT_EQ(ctrlPoint->GetRootDevices().size(), 3u);
  EXPECT_EQ(ctrlPoint->RemoveDeviceByUUID(renderer.uuid, false), NPT_SUCCESS);
  EXPECT_EQ(listener->removed, (std::vector<std::string>{renderer.uuid, renderer.uuid}));
  EXPECT_EQ(ctrlPoint->RemoveDeviceByUUID(renderer.uuid, false), NPT_FAILURE);
  std::vector<std::string> held;
  for (const auto& root : ctrlPoint->GetRootDevices()) held.push_back(root->GetUUID());
  EXPECT_EQ(held, (std::vector<std::string>{server.uuid, later.uuid}));
}

TEST_F(ControlPointTest, IgnoredUuidsAndTheRootCap) {
  ctrlPoint->IgnoreUUID(renderer.uuid);
  answerSearch();
  EXPECT_TRUE(network.http->requests().empty());

  for (size_t i = 0; i < PLT_Constants::kMaxRootDevices + 5; ++i) {
    test::FakeRendererDocuments other;
    other.uuid = "device-" + std::to_string(i);
    other.host = "10.77.0." + std::to_string(10 + i);
    other.serve(*network.http);
    network.transport->deliver(other.searchAnswer("upnp:rootdevice"), other.host);
  }
  loop.runUntilIdle();
  // New devices are described a few at a time.
  for (int step = 0; step < 200; ++step) loop.advance(1s);
  EXPECT_EQ(ctrlPoint->GetRootDevices().size(), PLT_Constants::kMaxRootDevices);
  EXPECT_TRUE(logged("Too many UPnP devices"));
}

TEST_F(ControlPointTest, InspectFetchesOnlyLocalHttpDescriptions) {
  EXPECT_NE(ctrlPoint->InspectDevice("http://8.8.8.8/d.xml", "x"), NPT_FAILURE);
  EXPECT_NE(ctrlPoint->InspectDevice("ftp://10.77.0.2/d.xml", "x"), NPT_SUCCESS);
  EXPECT_NE(ctrlPoint->InspectDevice(renderer.location(), ""), NPT_SUCCESS);
  loop.runUntilIdle();
  EXPECT_TRUE(network.http->requests().empty());
  ctrlPoint->InspectDevice(renderer.location(), renderer.uuid);
  loop.runUntilIdle();
  loop.advance(200ms);
  EXPECT_EQ(listener->added, std::vector<std::string>{renderer.uuid});
}

TEST_F(ControlPointTest, EveryActionEndsExactlyOnce) {
  answerSearch();
  auto root = ctrlPoint->GetRootDevices().at(0);
  auto avTransport = root->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*");
  network.http->setActionHandler([](const HttpRequest& request) {
    HttpResponse response;
    if (request.body.find("<u:Play ") != std::string::npos) {
      response.status = 200;
      response.body = test::soapAnswer("Play", "urn:schemas-upnp-org:service:AVTransport:1", {});
    } else if (request.body.find("<u:Stop ") != std::string::npos) {
      response.error = "Operation timed out after 20000 milliseconds";
    } else {
      response.status = 500;
      response.body = test::soapFault(701, "Transition not available");
    }
    return response;
  });
  for (const char* name : {"Play", "Stop", "Pause"})
    ctrlPoint->InvokeAction(std::make_shared<PLT_Action>(name, avTransport, root), {});
  auto orphan = std::make_shared<PLT_Service>("urn:x:1", "id", "http://10.77.0.2/s", "", "");
  EXPECT_EQ(ctrlPoint->InvokeAction(std::make_shared<PLT_Action>("Next", orphan, root), {}), NPT_FAILURE);
  loop.runUntilIdle();
  EXPECT_EQ(listener->responses, (std::vector<std::pair<std::string, NPT_Result>>{{"Play", NPT_SUCCESS},
                                                                                  {"Stop", NPT_ERROR_TIMEOUT},
                                                                                  {"Pause", NPT_FAILURE},
                                                                                  {"Next", NPT_FAILURE}}));
  for (const auto& request : network.http->requests()) {
    if (request.method != "POST") continue;
    EXPECT_EQ(request.url, renderer.base() + "/upnp/control/AVTransport");
    EXPECT_EQ(request.maxResponseBytes, PLT_Constants::kMaxSoapAnswerBytes);
  }
}

namespace {

// A description of a root whose devices nest `fanOut` to a level, four
// levels deep, each device of `deviceType` with `services` services whose
// descriptions lie at /scpd/<device>/<service>.xml.
std::string nestedDescription(const std::string& uuid, const std::string& deviceType, int fanOut,
                              int services) {
  int next = 0;
  std::function<std::string(int)> device = [&](int depth) {
    const int number = next++;
    std::string text = "<device><deviceType>" + deviceType + "</deviceType><friendlyName>Nested " +
                       std::to_string(number) + "</friendlyName><UDN>uuid:" + uuid + "-" +
                       std::to_string(number) + "</UDN><serviceList>";
    static const char* kTypes[] = {"AVTransport", "ConnectionManager", "RenderingControl"};
    for (int service = 0; service < services; ++service)
      text += "<service><serviceType>urn:schemas-upnp-org:service:" + std::string(kTypes[service % 3]) +
              ":1</serviceType><SCPDURL>/scpd/" + std::to_string(number) + "/" + std::to_string(service) +
              ".xml</SCPDURL><controlURL>/c</controlURL></service>";
    text += "</serviceList>";
    if (depth < 3) {
      text += "<deviceList>";
      for (int child = 0; child < fanOut; ++child) text += device(depth + 1);
      text += "</deviceList>";
    }
    return text + "</device>";
  };
  const std::string root = device(0);
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + root + "</root>";
}

}  // namespace

// A root of 40 nested devices with 32 services each: the devices and services
// a root may hold are capped in total, only the services the program reads
// are fetched, and their bytes together are capped.
TEST_F(ControlPointTest, AHostileRootIsBoundedInDevicesServicesAndBytes) {
  struct Case {
    const char* name;
    std::string deviceType;
    size_t scpdBytes;
    bool added;
  };
  const Case cases[] = {
      {"renderers with large services", "urn:schemas-upnp-org:device:MediaRenderer:1", 250 * 1024, false},
      {"renderers with small services", "urn:schemas-upnp-org:device:MediaRenderer:1", 0, true},
      {"media servers", "urn:schemas-upnp-org:device:MediaServer:1", 250 * 1024, true},
  };
  int host = 20;
  for (const Case& c : cases) {
    test::FakeRendererDocuments hostile;
    hostile.host = "10.77.0." + std::to_string(host++);
    hostile.uuid = std::string("hostile-") + c.name;
    const std::string description = nestedDescription(hostile.uuid, c.deviceType, 3, 32);
    ASSERT_LT(description.size(), PLT_Constants::kMaxDescriptionBytes);
    network.http->setBody(hostile.location(), description);
    std::string scpd = test::FakeRendererDocuments::plainSCPD();
    if (c.scpdBytes) scpd.insert(scpd.find("</scpd>"), "<!--" + std::string(c.scpdBytes, 'x') + "-->");
    network.http->setBodyUnder(hostile.base() + "/scpd/", scpd);
    const size_t before = network.http->requests().size();
    const size_t addedBefore = listener->added.size();
    network.transport->deliver(hostile.searchAnswer("upnp:rootdevice"), hostile.host);
    for (int step = 0; step < 50; ++step) {
      loop.runUntilIdle();
      loop.advance(1s);
    }
    size_t fetched = 0, read = 0;
    const auto requests = network.http->requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].url == hostile.location()) continue;
      ++fetched;
      read += std::min(scpd.size(), requests[i].maxResponseBytes);
    }
    EXPECT_LE(read, PLT_Constants::kMaxServiceDescriptionBytesPerRoot) << c.name;
    EXPECT_LE(fetched, 3 * PLT_Constants::kMaxDevicesPerRoot) << c.name;
    if (c.deviceType.find("MediaServer") != std::string::npos) {
      EXPECT_EQ(fetched, 0u) << c.name;
    }
    EXPECT_EQ(listener->added.size() > addedBefore, c.added) << c.name;
    for (const auto& root : ctrlPoint->GetRootDevices()) {
      if (root->GetDescriptionUrl().host != hostile.host) continue;
      const auto devices = root->AllDevices();
      EXPECT_LE(devices.size(), PLT_Constants::kMaxDevicesPerRoot) << c.name;
      size_t services = 0;
      for (const auto& device : devices) services += device->GetServices().size();
      EXPECT_LE(services, PLT_Constants::kMaxServicesPerRoot) << c.name;
    }
  }
  // A renderer on its own host is still found.
  answerSearch();
  EXPECT_NE(std::find(listener->added.begin(), listener->added.end(), renderer.uuid), listener->added.end());
}

TEST_F(ControlPointTest, ADeviceThatNeverAnswersForItsServicesIsDropped) {
  HttpResponse silence;
  silence.error = "Operation timed out after 10000 milliseconds";
  network.http->setAnswer(renderer.base() + "/upnp/RenderingControl.xml", silence);
  answerSearch();
  EXPECT_TRUE(listener->added.empty());
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
  EXPECT_TRUE(logged("No service description"));
  // It is described again when it next answers.
  renderer.serve(*network.http);
  answerSearch();
  EXPECT_EQ(listener->added, std::vector<std::string>{renderer.uuid});
}

// One host announcing ever new devices: it gets a few places among the
// roots, a few descriptions a minute, and only announcements of kinds the
// program uses are followed; a device of another host is still described.
TEST_F(ControlPointTest, OneHostGetsAFewRootsAndAFewDescriptionsAMinute) {
  struct Case {
    const char* name;
    bool served;  // the host answers with a description of the device
  };
  for (const Case& c : {Case{"squatting", true}, Case{"failing", false}}) {
    test::FakeUPnPNetwork fresh;
    auto point = PLT_CtrlPoint::Create(fresh.environment());
    auto heard = std::make_shared<RecordingListener>();
    point->AddListener(heard);
    point->Start();
    for (int i = 0; i < 50; ++i) {
      test::FakeRendererDocuments squatter;
      squatter.host = "10.77.0.9";
      squatter.uuid = "squatter-" + std::to_string(i);
      if (c.served) squatter.serve(*fresh.http);
      fresh.transport->deliver(squatter.notify("ssdp:alive", 86400), squatter.host, true);
      loop.runUntilIdle();
    }
    loop.advance(1s);
    EXPECT_LE(point->GetRootDevices().size(), PLT_Constants::kMaxRootDevicesPerHost) << c.name;
    EXPECT_LE(fresh.http->requests().size(), PLT_Constants::kMaxNewDevicesPerHost * 4) << c.name;
    size_t descriptions = 0;
    for (const auto& request : fresh.http->requests())
      descriptions += request.url.ends_with("/description.xml");
    EXPECT_LE(descriptions, PLT_Constants::kMaxNewDevicesPerHost) << c.name;

    renderer.serve(*fresh.http);
    fresh.transport->deliver(renderer.notify("ssdp:alive"), renderer.host, true);
    loop.runUntilIdle();
    loop.advance(1s);
    EXPECT_NE(std::find(heard->added.begin(), heard->added.end(), renderer.uuid), heard->added.end())
        << c.name;
  }
}

TEST_F(ControlPointTest, AnnouncementsOfUnusedKindsAndRepeatsWithinAMinuteFetchLittle) {
  // A new device is described only for a kind the program uses.
  for (const char* nt : {"urn:schemas-upnp-org:service:ContentDirectory:1", "urn:example:device:Light:1"})
    network.transport->deliver(renderer.notify("ssdp:alive", 1800, nt), renderer.host, true);
  loop.runUntilIdle();
  EXPECT_TRUE(network.http->requests().empty());
  // Forged announcements of ever new devices at one address make a few
  // requests a minute there.
  const std::string target = "http://10.77.0.7:80/cgi-bin/reboot";
  for (int i = 0; i < 40; ++i) {
    std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
        "LOCATION: " +
        target + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nUSN: uuid:forged-" + std::to_string(i) +
        "::upnp:rootdevice\r\n\r\n";
    network.transport->deliver(notify, "10.77.0.7", true);
    loop.runUntilIdle();
  }
  EXPECT_EQ(network.http->countRequestsTo(target), PLT_Constants::kMaxNewDevicesPerHost);
  EXPECT_TRUE(logged("Too many new UPnP devices from 10.77.0.7"));
  loop.advance(PLT_Constants::kNewDeviceWindow);
  network.transport->deliver(renderer.notify("ssdp:alive"), renderer.host, true);
  loop.runUntilIdle();
  loop.advance(1s);
  EXPECT_EQ(listener->added, std::vector<std::string>{renderer.uuid});
}

// A host whose descriptions never come: one of its fetches is under way at
// a time, its devices take a few places, and another host's device is
// described and answers actions meanwhile.
TEST_F(ControlPointTest, AHostThatNeverAnswersDelaysNeitherOtherDevicesNorActions) {
  network.http->holdGetsTo("http://10.77.0.3:");
  for (int i = 0; i < 64; ++i) {
    test::FakeRendererDocuments silent;
    silent.host = "10.77.0.3";
    silent.uuid = "silent-" + std::to_string(i);
    network.transport->deliver(silent.searchAnswer("upnp:rootdevice"), silent.host);
    loop.runUntilIdle();
  }
  answerSearch();
  size_t toSilentHost = 0;
  for (const auto& request : network.http->requests())
    toSilentHost += request.url.starts_with("http://10.77.0.3:");
  EXPECT_EQ(toSilentHost, PLT_Constants::kMaxDescriptionFetchesPerHost);
  ASSERT_EQ(listener->added, std::vector<std::string>{renderer.uuid});

  auto root = ctrlPoint->GetRootDevices().at(0);
  network.http->setActionHandler([](const HttpRequest&) {
    HttpResponse played;
    played.status = 200;
    played.body = test::soapAnswer("Play", "urn:schemas-upnp-org:service:AVTransport:1", {});
    return played;
  });
  ctrlPoint->InvokeAction(
      std::make_shared<PLT_Action>(
          "Play", root->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*"), root),
      {});
  loop.runUntilIdle();
  EXPECT_EQ(listener->responses, (std::vector<std::pair<std::string, NPT_Result>>{{"Play", NPT_SUCCESS}}));
}

namespace {

constexpr const char* kRendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";
constexpr const char* kServerType = "urn:schemas-upnp-org:device:MediaServer:1";

// Announces a device of the type at the host (10.77.0.N) and port, served or not.
test::FakeRendererDocuments announceDevice(test::FakeUPnPNetwork& network, int host, int port,
                                           const std::string& uuid, const std::string& type,
                                           bool served = true) {
  test::FakeRendererDocuments device;
  device.host = "10.77.0." + std::to_string(host);
  device.port = port;
  device.uuid = uuid;
  device.deviceType = type;
  if (served) device.serve(*network.http);
  network.transport->deliver(device.notify("ssdp:alive", 86400), device.host, true);
  return device;
}

bool holds(const std::vector<std::string>& uuids, const std::string& uuid) {
  return std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
}

}  // namespace

// An announced age of a day holds a place for half an hour (and a little
// slack) at a time: the device is then asked for its description again, and
// stays only while it answers with itself.
TEST_F(ControlPointTest, ALeaseLastsAtMostHalfAnHourUnlessTheDeviceAnswers) {
  network.transport->deliver(renderer.notify("ssdp:alive", 86400), renderer.host, true);
  loop.runUntilIdle();
  loop.advance(1s);
  ASSERT_EQ(listener->added, std::vector<std::string>{renderer.uuid});
  loop.advance(30min);
  EXPECT_EQ(network.http->countRequestsTo(renderer.location()), 1u);
  loop.advance(3min);
  EXPECT_EQ(network.http->countRequestsTo(renderer.location()), 2u);
  EXPECT_TRUE(listener->removed.empty());

  // Another device answers at that address now.
  test::FakeRendererDocuments successor = renderer;
  successor.uuid = "successor";
  network.http->setBody(renderer.location(), successor.description());
  loop.advance(33min);
  EXPECT_EQ(network.http->countRequestsTo(renderer.location()), 3u);
  EXPECT_EQ(listener->removed, std::vector<std::string>{renderer.uuid});
  EXPECT_TRUE(ctrlPoint->GetRootDevices().empty());
}

// The table full of roots of other hosts: a renderer switched on later takes
// the place of a root that offers nothing the program uses, or of a root of
// a host holding more than its share; otherwise it is refused.
TEST_F(ControlPointTest, AFullTableMakesRoomOnlyForWhatItShould) {
  struct Case {
    const char* name;
    const char* heldType;
    int hosts;  // the table is filled by so many hosts, equally
    const char* newcomerType;
    bool added;
  };
  const Case cases[] = {
      {"unused roots give way", kServerType, 8, kRendererType, true},
      {"a host over its share gives way", kRendererType, 8, kRendererType, true},
      {"one root a host keeps its place", kRendererType, 64, kRendererType, false},
      {"an unused newcomer takes no place", kServerType, 64, kServerType, false},
  };
  for (const Case& c : cases) {
    test::FakeUPnPNetwork fresh;
    auto point = PLT_CtrlPoint::Create(fresh.environment());
    auto heard = std::make_shared<RecordingListener>();
    std::vector<std::string> lines;
    point->SetLogger([&lines](const std::string& line) { lines.push_back(line); });
    point->AddListener(heard);
    point->Start();
    const int perHost = static_cast<int>(PLT_Constants::kMaxRootDevices) / c.hosts;
    for (int device = 0; device < perHost; ++device)
      for (int host = 0; host < c.hosts; ++host)
        announceDevice(fresh, 100 + host, 50000 + device,
                       "held-" + std::to_string(host) + "-" + std::to_string(device), c.heldType);
    loop.runUntilIdle();
    for (int step = 0; step < 200; ++step) loop.advance(1s);
    ASSERT_EQ(point->GetRootDevices().size(), PLT_Constants::kMaxRootDevices) << c.name;
    const size_t removedBefore = heard->removed.size();

    announceDevice(fresh, 2, 49152, "newcomer", c.newcomerType);
    loop.runUntilIdle();
    loop.advance(1s);
    EXPECT_EQ(point->GetRootDevices().size(), PLT_Constants::kMaxRootDevices) << c.name;
    bool known = false;
    for (const auto& root : point->GetRootDevices()) known = known || root->GetUUID() == "newcomer";
    EXPECT_EQ(known, c.added) << c.name;
    EXPECT_EQ(heard->removed.size() - removedBefore, c.added ? 1u : 0u) << c.name;
    if (!c.added) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Too many UPnP devices") != std::string::npos;
      })) << c.name;
    }
  }
}

// Eight hosts announce eight devices each and never answer: each fetch
// ends at its short time-out, a host that failed waits behind a host seen
// for the first time, and a renderer switched on afterwards is added within
// a few seconds.
TEST_F(ControlPointTest, HostsThatTimeOutGoToTheBackAndANewHostComesFirst) {
  for (int host = 11; host <= 18; ++host)
    network.http->timeOutGetsTo("http://10.77.0." + std::to_string(host) + ":");
  for (int device = 0; device < 8; ++device)
    for (int host = 11; host <= 18; ++host)
      announceDevice(network, host, 50000 + device,
                     "silent-" + std::to_string(host) + "-" + std::to_string(device), kRendererType, false);
  loop.runUntilIdle();
  network.transport->deliver(renderer.notify("ssdp:alive"), renderer.host, true);
  loop.runUntilIdle();
  for (int step = 0; step < 100 && !holds(listener->added, renderer.uuid); ++step) loop.advance(100ms);
  EXPECT_TRUE(holds(listener->added, renderer.uuid));

  // The renderer's description was fetched before any second fetch of a host that failed.
  const auto requests = network.http->requests();
  std::map<std::string, int> perHost;
  for (const auto& request : requests) {
    if (request.url == renderer.location()) break;
    const std::string host = PLT_HttpUrl::parse(request.url)->host;
    EXPECT_EQ(++perHost[host], 1) << request.url;
    EXPECT_LE(request.timeout, PLT_Constants::kDescriptionTimeout);
  }
}

// Forged announcements from the spoofed addresses of a whole subnet: the
// descriptions of new devices begin at a bounded rate across all hosts.
TEST_F(ControlPointTest, ForgedAnnouncementsFromManyAddressesFetchAtABoundedRate) {
  for (int host = 10; host < 250; ++host) {
    const std::string address = "10.77.0." + std::to_string(host);
    const std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: "
        "http://" +
        address +
        ":80/cgi-bin/admin.cgi?action=factory_reset\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
        "USN: uuid:forged-" +
        std::to_string(host) + "::upnp:rootdevice\r\n\r\n";
    network.transport->deliver(notify, address, true);
  }
  loop.runUntilIdle();
  const auto minute = std::chrono::minutes(1);
  for (auto passed = Duration::zero(); passed < minute; passed += 1s) loop.advance(1s);
  EXPECT_LE(
      network.http->requests().size(),
      PLT_Constants::kDescriptionBurst + static_cast<size_t>(minute / PLT_Constants::kDescriptionInterval));
  EXPECT_GE(network.http->requests().size(), PLT_Constants::kDescriptionBurst);
}
