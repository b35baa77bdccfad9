#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastRegistrations.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

using namespace crvn;

namespace {

std::shared_ptr<ChromecastDevice> receiver(const std::string& address, std::optional<std::string> uuid) {
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>(address, 8009), nullptr);
  device->setUuid(std::move(uuid));
  return device;
}

}  // namespace

TEST(ChromecastRegistrations, TheFirstDeviceOfAUuidIsListedAndAnotherWithItWaits) {
  ChromecastRegistrations registrations;
  auto tv = receiver("10.0.0.2", "tv");
  auto lookAlike = receiver("10.0.0.3", "tv");
  auto other = receiver("10.0.0.4", "other");
  auto undescribed = receiver("10.0.0.5", std::nullopt);
  EXPECT_TRUE(registrations.claim(tv));
  EXPECT_FALSE(registrations.claim(lookAlike));
  EXPECT_TRUE(registrations.claim(other));
  EXPECT_TRUE(registrations.claim(undescribed));
  EXPECT_TRUE(registrations.claim(tv));  // listed again, as the same device
  EXPECT_EQ(registrations.holder("tv"), tv);
  EXPECT_EQ(registrations.holder("other"), other);
}

// What the registry is told when devices leave: a device that waits takes the
// place of the listed one when that one leaves; one that was never listed
// changes nothing.
TEST(ChromecastRegistrations, LeavingDevicesDropTheirUuidOrHandItToTheFirstThatWaits) {
  struct Case {
    const char* what;
    std::vector<int> leaving;      // 0 the listed TV, 1 and 2 the look-alikes in the order they claimed
    std::optional<int> successor;  // none: no departure at all; -1: the uuid is dropped
    std::optional<int> holderAfter;
  };
  const std::vector<Case> cases{
      {"a look-alike", {1}, std::nullopt, 0},
      {"both look-alikes", {2, 1}, std::nullopt, 0},
      {"the TV", {0}, 1, 1},
      {"the TV and the first look-alike", {1, 0}, 2, 2},
      {"all three", {0, 1, 2}, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    ChromecastRegistrations registrations;
    const std::vector<std::shared_ptr<ChromecastDevice>> devices{
        receiver("10.0.0.2", "tv"), receiver("10.0.0.3", "tv"), receiver("10.0.0.4", "tv")};
    for (const auto& device : devices) registrations.claim(device);
    std::vector<std::shared_ptr<ChromecastDevice>> leaving;
    for (int index : c.leaving) leaving.push_back(devices[index]);
    const auto departures = registrations.leave(leaving);
    if (!c.successor) {
      EXPECT_TRUE(departures.empty()) << c.what;
    } else {
      ASSERT_EQ(departures.size(), 1u) << c.what;
      EXPECT_EQ(departures[0].uuid, "tv") << c.what;
      EXPECT_EQ(departures[0].successor, *c.successor < 0 ? nullptr : devices[*c.successor]) << c.what;
    }
    EXPECT_EQ(registrations.holder("tv"), c.holderAfter ? devices[*c.holderAfter] : nullptr) << c.what;
  }
}

TEST(ChromecastRegistrations, ADeviceWithoutUuidLeavesWithoutATrace) {
  ChromecastRegistrations registrations;
  auto undescribed = receiver("10.0.0.5", std::nullopt);
  auto tv = receiver("10.0.0.2", "tv");
  registrations.claim(undescribed);
  registrations.claim(tv);
  EXPECT_TRUE(registrations.leave({undescribed}).empty());
  EXPECT_EQ(registrations.holder("tv"), tv);
}
