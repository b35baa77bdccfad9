#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/DialDevice.h"
#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {

std::shared_ptr<CRVNRendererDevice> dialRecord(const std::string& uuid, const std::string& manufacturer,
                                               const std::string& model, const char* appURL) {
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setLocation("http://10.77.0.2:8009/dd.xml");
  record->setUuid(uuid);
  record->setFriendlyName("Den");
  record->setManufacturer(manufacturer);
  record->setModelName(model);
  if (appURL) record->setApplicationURL(std::string(appURL));
  return record;
}

}  // namespace

TEST(DialDeviceTest, AcceptsAnApplicationURLOnlyWhenHttpOnTheDevicesAddress) {
  struct Case {
    const char* applicationURL;  // none: nullptr
    bool accepted;
  };
  const Case cases[] = {
      {"http://10.77.0.2:8009/apps/", true},
      {"http://10.77.0.2:60000/apps/", true},
      {"http://10.77.0.9:8009/apps/", false},
      {"https://10.77.0.2:8009/apps/", false},
      {"http://tv.example.com/apps/", false},
      {"file:///etc/passwd", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.applicationURL ? c.applicationURL : "(none)");
    const std::optional<std::string> announced =
        c.applicationURL ? std::optional<std::string>(c.applicationURL) : std::nullopt;
    EXPECT_EQ(DialDevice::acceptedApplicationURL(announced, "http://10.77.0.2:8009/dd.xml").has_value(),
              c.accepted);
  }
}

TEST(DialDeviceTest, EscapesTheApplicationNameIntoOnePathSegment) {
  EXPECT_EQ(DialDevice::applicationResource("http://10.77.0.2:8009/apps/", "com.corvanetv.receiver"),
            "http://10.77.0.2:8009/apps/com.corvanetv.receiver");
  EXPECT_EQ(DialDevice::applicationResource("http://10.77.0.2:8009/apps/", "../x?y=1#z"),
            "http://10.77.0.2:8009/apps/..%2Fx%3Fy%3D1%23z");
}

TEST(DialDeviceTest, AliasAndTypeFollowTheMakerAndModel) {
  struct Case {
    const char* manufacturer;
    const char* model;
    const char* alias;
  };
  const Case cases[] = {
      {"Amazon", "AFTMM", "FIRETVDIAL"},
      {"Amazon", "XYZAFT2", "FIRETVDIAL"},
      {"amazon", "AFTMM", "DIAL"},
      {"Acme", "AFT", "DIAL"},
  };
  for (const Case& c : cases) {
    auto device = DialDevice::create(*dialRecord("u", c.manufacturer, c.model, nullptr), {}, "app");
    EXPECT_EQ(device->alias(), c.alias);
    EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
    EXPECT_EQ(device->appUrl(), "");
  }
}

TEST(DialFinderTest, ListsOneDevicePerUUIDAndRegistersOnlyFireTVs) {
  test::FakeMainLoop loop;
  auto finder = DialFinder::create();
  std::vector<std::string> added;
  finder->setHost(
      {.addMediaRenderer = [&](std::shared_ptr<CRVNRendererDevice> d) { added.push_back(*d->uuid()); }});
  finder->addDialDevice(dialRecord("a", "Amazon", "AFTMM", "http://10.77.0.2:8009/apps/"));
  finder->addDialDevice(dialRecord("b", "Acme", "Box", nullptr));
  finder->addDialDevice(dialRecord("a", "Amazon", "AFTMM", "http://10.77.0.2:8009/apps/"));
  loop.runUntilIdle();
  ASSERT_EQ(finder->dialDevices().size(), 2u);
  EXPECT_EQ(finder->dialDevices().back()->uuid(), "a");
  EXPECT_EQ(added, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(finder->activeDevices().size(), 1u);
  // The search lost a device of that uuid at that host: one at another host
  // is another device, which any host of the network can claim to be.
  finder->removeDeviceWithUUID("a", "10.77.0.9");
  EXPECT_TRUE(finder->deviceWithUUID("a"));
  finder->removeDeviceWithUUID("a", "10.77.0.2");
  EXPECT_FALSE(finder->deviceWithUUID("a"));
  EXPECT_TRUE(finder->deviceWithUUID("b"));
}
