#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;
using Names = std::vector<std::string>;

namespace {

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
  registry.addMediaRenderer(nullptr);
  registry.addMediaRenderer(device("x", "No alias", std::nullopt));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(drainPosted().empty());

  registry.addMediaRenderer(device("a", "Attic"));
  registry.addMediaRenderer(device("b", "Bedroom"));
  auto renamed = device("a", "Attic 2");
  registry.addMediaRenderer(renamed);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(registry.rendererDevices()[0], renamed);
  // In the list's own order: a device of the same priority goes before those of other names.
  EXPECT_EQ(observed, (std::vector<Names>{{"Attic"}, {"Bedroom", "Attic"}, {"Attic 2", "Bedroom"}}));
  EXPECT_EQ(drainPosted(), Names{CRVN_RENDERER_DEVICES_CHANGED});  // coalesced by name

  registry.removeDeviceWithUUID("unknown");
  EXPECT_EQ(observed.size(), 3u);
  registry.removeDeviceWithUUID("b");
  EXPECT_EQ(listed(), Names{"Attic 2"});
  EXPECT_EQ(observed.back(), listed());
}

TEST_F(RegistryTest, TheCurrentDeviceFollowsItsRecordAndGoesWithIt) {
  registry.addMediaRenderer(device("a", "Attic"));
  registry.addMediaRenderer(device("b", "Bedroom"));
  drainPosted();

  EXPECT_TRUE(registry.setCurrentDeviceWithUUID("b", false));
  EXPECT_EQ(drainPosted(), Names{CRVN_DEVICE_CHANGED});
  EXPECT_TRUE(registry.setCurrentDeviceWithUUID("b", false));  // already current: nothing happens
  EXPECT_TRUE(drainPosted().empty());

  // A new record of the current device stays current; a device listed before it does not move it.
  auto again = device("b", "Bedroom");
  registry.addMediaRenderer(again);
  registry.addMediaRenderer(device("c", "Cellar"));
  EXPECT_EQ(registry.currentDevice(), again);
  ASSERT_NE(registry.currentMediaRenderer(), nullptr);
  EXPECT_EQ(registry.currentMediaRenderer()->uuid(), "b");  // the device's renderer, made at its selection

  EXPECT_FALSE(registry.setCurrentDeviceWithUUID("gone", false));
  EXPECT_EQ(registry.currentDevice(), again);

  drainPosted();
  registry.removeDeviceWithUUID("b");
  EXPECT_EQ(registry.currentDevice(), nullptr);
  loop.runUntilIdle();
  EXPECT_EQ(posted, (Names{CRVN_DEVICE_CHANGED, CRVN_RENDERER_DEVICES_CHANGED}));
}
