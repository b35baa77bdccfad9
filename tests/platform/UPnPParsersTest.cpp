#include <gtest/gtest.h>

#include "platform/net/LocalSubnets.h"
#include "platform/upnp/PLT_Action.h"
#include "platform/upnp/PLT_CtrlPoint.h"
#include "platform/upnp/PLT_DeviceData.h"
#include "platform/upnp/PLT_MediaController.h"
#include "platform/upnp/SsdpPacket.h"
#include "tests/support/UPnPFakes.h"

using namespace crvn;

TEST(SsdpPacketTest, ParsesAnswersAndRequestsAndRefusesMalformedOnes) {
  auto answer =
      SsdpPacket::parse("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nExt:\r\nLOCATION:  http://a/ \r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->isResponse);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->header("location"), "http://a/");
  EXPECT_EQ(answer->header("EXT"), "");
  EXPECT_FALSE(answer->header("usn"));

  auto notify = SsdpPacket::parse("NOTIFY * HTTP/1.1\nNTS: ssdp:alive\n");
  ASSERT_TRUE(notify);
  EXPECT_FALSE(notify->isResponse);
  EXPECT_EQ(notify->method, "NOTIFY");
  EXPECT_EQ(notify->header("nts"), "ssdp:alive");

  struct Case {
    const char* name;
    std::string datagram;
  };
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 100; ++i) manyHeaders += "X" + std::to_string(i) + ": v\r\n";
  const Case bad[] = {
      {"empty", ""},
      {"no start line", "ST: x\r\n"},
      {"short status", "HTTP/1.1 20 OK\r\n"},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken line\r\n"},
      {"space in header name", "HTTP/1.1 200 OK\r\nS T: x\r\n"},
      {"too many headers", manyHeaders},
      {"oversized", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n"},
      {"request without version", "NOTIFY *\r\n"},
  };
  for (const Case& c : bad) EXPECT_FALSE(SsdpPacket::parse(c.datagram)) << c.name;
}

TEST(SsdpPacketTest, MSearchNamesTargetAndWaitAndMaxAgeIsRead) {
  const std::string search = SsdpPacket::mSearch("roku:ecp", 5, "CorvaneTV");
  EXPECT_EQ(search,
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 5\r\nST: "
            "roku:ecp\r\n"
            "USER-AGENT: CorvaneTV\r\n\r\n");
  EXPECT_EQ(ssdpMaxAge("max-age=1800"), 1800);
  EXPECT_EQ(ssdpMaxAge("no-cache, MAX-AGE = 60"), 60);
  EXPECT_FALSE(ssdpMaxAge("max-age=-5"));
  EXPECT_FALSE(ssdpMaxAge("private"));
}

TEST(SearchResponseCheckTest, FollowsTheUsnRules) {
  struct Case {
    const char* name;
    std::string st, usn;
    bool ext;
    int status;
    std::optional<std::string> uuid;
  };
  const Case cases[] = {
      {"roku answer takes everything after uuid:", "roku:ecp", "uuid:roku:ecp:P0A070000007", true, 200,
       "roku:ecp:P0A070000007"},
      {"dial answer keeps the target in the uuid", "urn:dial-multiscreen-org:device:dial:1",
       "uuid:U::urn:dial-multiscreen-org:device:dial:1", true, 200,
       "U::urn:dial-multiscreen-org:device:dial:1"},
      {"root device", "upnp:rootdevice", "uuid:U::upnp:rootdevice", true, 200, "U"},
      {"target compared without case", "UPNP:ROOTDEVICE", "uuid:U::upnp:rootdevice", true, 200, "U"},
      {"usn equal to st", "uuid:U", "uuid:U", true, 200, "U"},
      {"other target", "upnp:rootdevice", "uuid:U::urn:another-type", true, 200, std::nullopt},
      {"no ext", "upnp:rootdevice", "uuid:U::upnp:rootdevice", false, 200, std::nullopt},
      {"no ext for roku either", "roku:ecp", "uuid:X", false, 200, std::nullopt},
      {"not 2xx", "upnp:rootdevice", "uuid:U::upnp:rootdevice", true, 404, std::nullopt},
      {"usn without separator", "upnp:rootdevice", "uuid:U", true, 200, std::nullopt},
      {"short usn", "roku:ecp", "uu", true, 200, std::nullopt},
      {"empty uuid after prefix", "roku:ecp", "uuid:", true, 200, std::nullopt},
      {"uuid part over 199 characters", "upnp:rootdevice",
       "uuid:" + std::string(300, 'a') + "::upnp:rootdevice", true, 200, std::nullopt},
  };
  for (const Case& c : cases) {
    SsdpPacket packet;
    packet.isResponse = true;
    packet.status = c.status;
    packet.headers = {{"ST", c.st}, {"USN", c.usn}};
    if (c.ext) packet.headers.emplace_back("EXT", "");
    EXPECT_EQ(PLT_CtrlPoint::CheckSearchResponse(packet), c.uuid) << c.name;
  }
}

TEST(HttpUrlTest, OnlyHttpOnAnAddressAndResolution) {
  auto location = PLT_HttpUrl::parse("http://10.77.0.2:49152/description.xml");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->host, "10.77.0.2");
  EXPECT_EQ(location->port, 49152);
  for (const char* refused : {"https://10.77.0.2/d.xml", "http://tv.local/d.xml", "http://user@10.0.0.1/",
                              "ftp://10.0.0.1/", "http://10.0.0.1:0/", "not a url", "http://[::1]/"})
    EXPECT_FALSE(PLT_HttpUrl::parse(refused)) << refused;
  EXPECT_EQ(PLT_HttpUrl::resolve(*location, "/upnp/control/AVTransport")->text,
            "http://10.77.0.2:49152/upnp/control/AVTransport");
  EXPECT_EQ(PLT_HttpUrl::resolve(*location, "scpd.xml")->text, "http://10.77.0.2:49152/scpd.xml");
  EXPECT_EQ(PLT_HttpUrl::resolve(*location, "http://10.77.0.9/x")->host, "10.77.0.9");
}

TEST(LocalSubnetTest, OnlyUnicastAddressesInsideTheSubnets) {
  const std::vector<LocalSubnet> lan{{*parseIPv4("192.168.1.20"), 0xFFFFFF00u}};
  struct Case {
    const char* address;
    bool local;
  };
  const Case cases[] = {{"192.168.1.7", true},    {"192.168.2.7", false},     {"127.0.0.1", false},
                        {"8.8.8.8", false},       {"239.255.255.250", false}, {"192.168.1.255", false},
                        {"192.168.1.0", false},   {"0.0.0.0", false},         {"192.168.1", false},
                        {"192.168.1.256", false}, {"192.168.001.7", true},    {"", false}};
  for (const Case& c : cases) EXPECT_EQ(isOnLocalSubnet(c.address, lan), c.local) << c.address;
}

TEST(DeviceDescriptionTest, ReadsTheFieldsAndResolvesServiceUrls) {
  test::FakeRendererDocuments documents;
  documents.extraDeviceElements =
      "<dlna:X_ScreenResolution xmlns:dlna=\"urn:v\">1920x1080</dlna:X_ScreenResolution>"
      "<sec:ProductCap xmlns:sec=\"http://www.sec.co.kr/dlna\">Y2015,UHD_SCREEN</sec:ProductCap>";
  auto device =
      PLT_DeviceData::SetDescription(*PLT_HttpUrl::parse(documents.location()), documents.description());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetUUID(), documents.uuid);
  EXPECT_EQ(device->GetType(), "urn:schemas-upnp-org:device:MediaRenderer:1");
  EXPECT_EQ(device->GetFriendlyName(), "Test Renderer");
  EXPECT_EQ(device->GetModelName(), "TestModel");
  EXPECT_EQ(device->GetModelNumber(), "7");
  EXPECT_EQ(device->GetManufacturer(), "Test Maker");
  EXPECT_EQ(device->GetScreenResolution(), "1920x1080");
  EXPECT_EQ(device->GetProductCap(), "Y2015,UHD_SCREEN");
  EXPECT_EQ(device->GetIconUrl(), documents.base() + "/icon.png");
  auto avTransport = device->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*");
  ASSERT_TRUE(avTransport);
  EXPECT_EQ(avTransport->GetControlURL(), documents.base() + "/upnp/control/AVTransport");
  EXPECT_FALSE(device->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:2"));
}

TEST(DeviceDescriptionTest, MissingOptionalFieldsStayEmptyAndLongOnesAreCut) {
  test::FakeRendererDocuments documents;
  documents.extraDeviceElements = "<ProductCap>" + std::string(5000, 'p') + "</ProductCap>";
  auto device =
      PLT_DeviceData::SetDescription(*PLT_HttpUrl::parse(documents.location()), documents.description());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetProductCap().size(), 1024u);
  EXPECT_EQ(device->GetScreenResolution(), "");
  EXPECT_EQ(device->GetApplicationUrl(), "");
}

TEST(DeviceDescriptionTest, RefusesHostileDescriptions) {
  test::FakeRendererDocuments documents;
  const auto location = *PLT_HttpUrl::parse(documents.location());
  std::string otherHost = documents.description();
  otherHost.replace(otherHost.find("/upnp/control/AVTransport"), 25, "http://10.77.0.66/control");
  std::string publicBase = documents.description();
  publicBase.insert(publicBase.find("<device>"), "<URLBase>http://8.8.8.8/</URLBase>");
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c "
      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><root><device><deviceType>urn:x</deviceType><UDN>uuid:1</UDN>"
      "<friendlyName>&c;&c;&c;&c;</friendlyName></device></root>";
  struct Case {
    const char* name;
    std::string xml;
    bool accepted;
  };
  const Case cases[] = {
      {"control URL on another host", otherHost, false},
      {"URLBase on another host", publicBase, false},
      {"oversized", "<root>" + std::string(300 * 1024, ' ') + "</root>", false},
      {"not XML", "<root><device>", false},
      {"no UDN", "<root><device><deviceType>urn:x</deviceType></device></root>", false},
      {"entity declarations are not expanded", laughs, true},
  };
  for (const Case& c : cases) {
    std::string error;
    auto device = PLT_DeviceData::SetDescription(location, c.xml, &error);
    EXPECT_EQ(bool(device), c.accepted) << c.name << ": " << error;
    if (device) {
      EXPECT_LT(device->GetFriendlyName().size(), 64u) << c.name;
    }
  }
}

TEST(ServiceDescriptionTest, ReadsStateVariablesWithRanges) {
  test::FakeRendererDocuments documents;
  PLT_Service service("urn:schemas-upnp-org:service:RenderingControl:2", "id", "http://a/s", "http://a/c",
                      "");
  EXPECT_EQ(service.SetSCPDXML(documents.renderingControlSCPD()), NPT_SUCCESS);
  EXPECT_TRUE(service.IsDescriptionFetched());
  EXPECT_EQ(service.FindStateVariable("Volume")->rangeMaximum, 100);
  EXPECT_TRUE(service.FindStateVariable("Mute"));
  EXPECT_FALSE(service.FindStateVariable("Loudness"));
  service.ForceVersion1();
  EXPECT_EQ(service.GetServiceType(), "urn:schemas-upnp-org:service:RenderingControl:1");
  PLT_Service broken("t", "id", "http://a/s", "", "");
  EXPECT_NE(broken.SetSCPDXML("<html>"), NPT_SUCCESS);
  EXPECT_FALSE(broken.IsDescriptionFetched());
}

TEST(SoapActionTest, WritesTheRequestAndReadsAnswersAndFaults) {
  auto service = std::make_shared<PLT_Service>("urn:schemas-upnp-org:service:AVTransport:1", "id",
                                               "http://a/s", "http://a/c", "");
  PLT_Action action("SetAVTransportURI", service, nullptr);
  action.SetArgumentValue("InstanceID", "0");
  action.SetArgumentValue("CurrentURI", "http://10.77.0.1:8080/a&b.mp4");
  EXPECT_EQ(action.SoapActionHeader(), "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"");
  const std::string body = action.SoapRequestBody();
  EXPECT_NE(body.find("<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                      "<InstanceID>0</InstanceID><CurrentURI>http://10.77.0.1:8080/a&amp;b.mp4</CurrentURI>"),
            std::string::npos)
      << body;

  PLT_Action position("GetPositionInfo", service, nullptr);
  EXPECT_EQ(position.SetSoapAnswer(200, test::soapAnswer("GetPositionInfo", "urn:x",
                                                         {{"Track", "1"}, {"TrackURI", "http://h/a&amp;b"}})),
            NPT_SUCCESS);
  std::string uri;
  position.GetArgumentValue("TrackURI", uri);
  EXPECT_EQ(uri, "http://h/a&amp;b");  // unescaped once by the parser

  PLT_Action faulted("SetAVTransportURI", service, nullptr);
  EXPECT_EQ(faulted.SetSoapAnswer(500, test::soapFault(718, "Invalid InstanceID")), NPT_FAILURE);
  EXPECT_EQ(faulted.GetErrorCode(), 718);
  EXPECT_EQ(faulted.GetErrorDescription(), "Invalid InstanceID");

  PLT_Action garbage("Play", service, nullptr);
  EXPECT_NE(garbage.SetSoapAnswer(200, "<html/>"), NPT_SUCCESS);
  EXPECT_EQ(garbage.GetErrorCode(), 0);
  PLT_Action wrongResponse("Play", service, nullptr);
  EXPECT_NE(wrongResponse.SetSoapAnswer(200, test::soapAnswer("Stop", "urn:x", {})), NPT_SUCCESS);
  EXPECT_NE(PLT_Action("Play", service, nullptr).SetSoapAnswer(200, std::string(300 * 1024, 'x')),
            NPT_SUCCESS);
}

TEST(TimeStampTest, ReadsHoursMinutesSecondsAndFractions) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  const Case cases[] = {{"00:00:59", 59},        {"1:02:05.5", 3725.5},       {"25:01:01", 90061},
                        {"0:00:01.1/2", 1.5},    {"00:60:00", std::nullopt},  {"12", std::nullopt},
                        {"a:b:c", std::nullopt}, {"00:00:05.x", std::nullopt}};
  for (const Case& c : cases) {
    double seconds = -1;
    const bool ok = PLT_MediaController::ParseTimeStamp(c.text, seconds);
    EXPECT_EQ(ok, c.seconds.has_value()) << c.text;
    if (ok && c.seconds) {
      EXPECT_DOUBLE_EQ(seconds, *c.seconds) << c.text;
    }
  }
}
