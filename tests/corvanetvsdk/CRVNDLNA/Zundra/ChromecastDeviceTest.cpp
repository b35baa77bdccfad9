#include <gtest/gtest.h>

#include <limits>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

std::shared_ptr<ChromecastDevice> describedDevice(const std::string& deviceXml) {
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("10.0.0.7", 8009), nullptr);
  auto parsed = ChromecastDevice::parseDescription("<?xml version=\"1.0\"?><root><device>" + deviceXml +
                                                   "</device></root>");
  EXPECT_TRUE(parsed);
  if (parsed) device->applyDescription(*parsed);
  return device;
}

}  // namespace

TEST(ChromecastDevice, NewDeviceIsACastReceiver) {
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("10.0.0.7", 8009), nullptr);
  EXPECT_EQ(device->alias(), "CAST");
  EXPECT_EQ(device->mrType(), CRVNRendererType::Chromecast);
  EXPECT_TRUE(device->supportsNativeHLS());
  EXPECT_TRUE(device->canControlVolume());
  EXPECT_TRUE(device->canMute());
  EXPECT_EQ(device->host(), "10.0.0.7");
  EXPECT_FALSE(device->iconURL());
  EXPECT_FALSE(device->isIOSDevice());
  EXPECT_FALSE(device->uuid());
  EXPECT_EQ(device->descriptionURL(), "http://10.0.0.7:8008/ssdp/device-desc.xml");
  EXPECT_TRUE(device->respondsTo(CRVNPlayerPresentationMember::doesNativePlayerSupportAds));
  EXPECT_FALSE(device->doesNativePlayerHandleStreamOrientation());
  bool ads = false;
  device->doesNativePlayerSupportAds([&](bool supported) { ads = supported; });
  EXPECT_TRUE(ads);
}

TEST(ChromecastDevice, DescriptionFillsNamesAndUuid) {
  auto device = describedDevice(
      "<friendlyName>\n  Living Room\n</friendlyName><modelName> Chromecast </modelName>"
      "<manufacturer>google inc.</manufacturer><UDN>\nuuid:1234-abcd\n</UDN>");
  EXPECT_EQ(device->friendlyName(), "Living Room");
  EXPECT_EQ(device->modelName(), "Chromecast");
  EXPECT_EQ(device->manufacturer(), "google inc.");
  EXPECT_EQ(device->uuid(), "1234-abcd");
  EXPECT_EQ(device->dlnaDictionary().size(), 4u);
}

TEST(ChromecastDevice, MissingElementsTakeTheirDefaults) {
  auto device = describedDevice("<manufacturer>Acme</manufacturer><deviceType>x</deviceType>");
  EXPECT_EQ(device->friendlyName(), "ChromeCast");
  EXPECT_EQ(device->modelName(), "ChromeCast");
  EXPECT_EQ(device->manufacturer(), "AndroidTV");
  EXPECT_FALSE(device->uuid());
}

TEST(ChromecastDevice, DeviceElementWithOneEntrySetsNothing) {
  auto device = describedDevice("<friendlyName>Only</friendlyName>");
  EXPECT_FALSE(device->friendlyName());
}

TEST(ChromecastDevice, NotXmlGivesNoDescription) {
  EXPECT_FALSE(ChromecastDevice::parseDescription("{\"json\":true}"));
  EXPECT_FALSE(ChromecastDevice::parseDescription(""));
}

TEST(ChromecastDevice, AppInformationUpdateIsWrittenWithItsAction) {
  crvn::test::TempHome home;
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("10.0.0.7", 8009), nullptr);
  EXPECT_EQ(device->toJSon(Value(Dict{{"a", 1}})), R"({"a":1})");
  EXPECT_FALSE(device->toJSon(Value(std::numeric_limits<double>::infinity())));
}

TEST(ChromecastDevice, TwoDevicesOfTheSameReceiverAreDistinct) {
  auto record = std::make_shared<OCDevice>("10.0.0.7", 8009);
  auto first = ChromecastDevice::initWithDevice(record, nullptr);
  auto second = ChromecastDevice::initWithDevice(record, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->gckDevice(), second->gckDevice());
}

// The one address a device answers at, is probed at and connected to.
TEST(ChromecastDevice, AnswersAtItsRecordsAddressAlone) {
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), nullptr);
  EXPECT_EQ(device->addresses(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(device->host(), "127.0.0.1");
}

// An attribute and elements of one name make one entry, in the place of the
// first, with the value of the last.
TEST(ChromecastDevice, ARepeatedNameKeepsItsFirstPlaceAndTakesTheLastValue) {
  auto parsed = ChromecastDevice::parseDescription(
      "<root><device friendlyName=\"attribute\" "
      "a=\"1\"><friendlyName>First</friendlyName><modelName>M</modelName>"
      "<friendlyName>Second</friendlyName></device></root>");
  ASSERT_TRUE(parsed);
  std::vector<std::string> names;
  for (const auto& [name, value] : *parsed) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"friendlyName", "a", "modelName"}));
  EXPECT_EQ((*(*parsed).find("friendlyName"))["text"], Value("Second"));
}

// A description is a receiver's by its uuid, or by its name when the
// receiver has no uuid; one of another receiver, or of none, is not.
TEST(ChromecastDevice, ADescriptionIsAReceiversByItsUuidOrItsNameWithoutOne) {
  struct Case {
    const char* what;
    const char* deviceXml;
    const char* uuid;
    const char* name;
    bool describes;
  };
  const Case cases[] = {
      {"its uuid", "<friendlyName>Den TV</friendlyName><UDN>uuid:den</UDN>", "den", "Den TV", true},
      {"its uuid under another name", "<friendlyName>Study</friendlyName><UDN>uuid:den</UDN>", "den",
       "Den TV", true},
      {"another uuid under its name", "<friendlyName>Den TV</friendlyName><UDN>uuid:attic</UDN>", "den",
       "Den TV", false},
      {"no uuid, for a receiver that has one", "<friendlyName>Den TV</friendlyName><modelName>x</modelName>",
       "den", "Den TV", false},
      {"its name, for a receiver without uuid", "<friendlyName> Den TV </friendlyName><UDN>uuid:x</UDN>", "",
       "Den TV", true},
      {"another name, for a receiver without uuid", "<friendlyName>Attic TV</friendlyName><UDN>uuid:x</UDN>",
       "", "Den TV", false},
      {"a device element with one entry", "<UDN>uuid:den</UDN>", "den", "Den TV", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto device = ChromecastDevice::parseDescription(
        std::string("<?xml version=\"1.0\"?><root><device>") + c.deviceXml + "</device></root>");
    ASSERT_TRUE(device);
    EXPECT_EQ(ChromecastDevice::describes(*device, c.uuid, c.name), c.describes);
  }
}
