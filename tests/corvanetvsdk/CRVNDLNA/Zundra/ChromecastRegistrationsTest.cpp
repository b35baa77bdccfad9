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
  EXPECT_TRUE(registrations.claim(tv).listed);
  EXPECT_FALSE(registrations.claim(lookAlike).listed);
  EXPECT_TRUE(registrations.claim(other).listed);
  EXPECT_TRUE(registrations.claim(undescribed).listed);
  EXPECT_TRUE(registrations.claim(tv).listed);  // listed again, as the same device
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

// The TV is gone and a device of another host that repeats its uuid is
// listed; the TV answering again at its own address is listed at once, and
// the other host's device gives way to it and waits again. A device that
// answers at another address gets no such place, nor does the TV once a
// crowd of strangers that came and went has pushed its home out of memory,
// unless it is the TV the user chose.
TEST(ChromecastRegistrations, TheTVBackAtItsOwnAddressTakesTheUuidFromAnotherHostsDevice) {
  struct Case {
    const char* what;
    bool lookAlikeWaitedForTheTV;  // else it came once the TV had gone
    bool crowdWhileAway;           // more strangers' uuids left while the TV was away than homes are kept
    bool chosen;                   // the TV is the one the user chose
    const char* returning;         // the address the TV's new record answers at
    bool listed;
  };
  const std::vector<Case> cases{
      {"back home, the look-alike listed as successor", true, false, false, "10.0.0.2", true},
      {"back home, the look-alike listed after the TV had gone", false, false, false, "10.0.0.2", true},
      {"at a third address", true, false, false, "10.0.0.9", false},
      {"back home after a crowd, the TV chosen", false, true, true, "10.0.0.2", true},
      {"back home after a crowd, another TV chosen", false, true, false, "10.0.0.2", false},
  };
  for (const Case& c : cases) {
    ChromecastRegistrations registrations;
    auto tv = receiver("10.0.0.2", "tv");
    auto lookAlike = receiver("10.0.0.3", "tv");
    ASSERT_TRUE(registrations.claim(tv).listed) << c.what;
    registrations.keepHomeOf(c.chosen ? "tv" : "another");
    if (c.lookAlikeWaitedForTheTV) {
      ASSERT_FALSE(registrations.claim(lookAlike).listed) << c.what;
    }
    const auto departures = registrations.leave({tv});
    ASSERT_EQ(departures.size(), 1u) << c.what;
    EXPECT_EQ(departures[0].host, "10.0.0.2") << c.what;
    if (c.crowdWhileAway) {
      // Receivers of 91 addresses, each coming with a new uuid and leaving again.
      for (size_t n = 0; n <= ChromecastRegistrations::kMaxVacantHomes; ++n) {
        auto stranger = receiver("10.0.1." + std::to_string(n % 91 + 1), "stranger-" + std::to_string(n));
        ASSERT_TRUE(registrations.claim(stranger).listed) << c.what;
        registrations.leave({stranger});
      }
    }
    if (!c.lookAlikeWaitedForTheTV) {
      EXPECT_EQ(departures[0].successor, nullptr) << c.what;
      ASSERT_TRUE(registrations.claim(lookAlike).listed) << c.what;
    } else {
      EXPECT_EQ(departures[0].successor, lookAlike) << c.what;
    }
    EXPECT_EQ(registrations.holder("tv"), lookAlike) << c.what;

    auto back = receiver(c.returning, "tv");
    const auto claim = registrations.claim(back);
    EXPECT_EQ(claim.listed, c.listed) << c.what;
    EXPECT_EQ(claim.displaced, c.listed ? lookAlike : nullptr) << c.what;
    EXPECT_EQ(registrations.holder("tv"), c.listed ? back : lookAlike) << c.what;
    EXPECT_EQ(registrations.home("tv"), c.crowdWhileAway && !c.chosen ? "10.0.0.3" : "10.0.0.2") << c.what;
    if (!c.listed) continue;
    // The TV leaves again: the look-alike, which waited again, follows it once more.
    const auto again = registrations.leave({back});
    ASSERT_EQ(again.size(), 1u) << c.what;
    EXPECT_EQ(again[0].successor, lookAlike) << c.what;
  }
}

TEST(ChromecastRegistrations, HomesOfVacantUuidsAreForgottenOldestFirstBeyondTheBound) {
  ChromecastRegistrations registrations;
  const auto comeAndGo = [&](const std::string& uuid) {
    auto device = receiver("10.0.1.1", uuid);
    registrations.claim(device);
    registrations.leave({device});
  };
  for (size_t n = 0; n <= ChromecastRegistrations::kMaxVacantHomes; ++n)
    comeAndGo("uuid-" + std::to_string(n));
  EXPECT_EQ(registrations.home("uuid-0"), std::nullopt);
  EXPECT_EQ(registrations.home("uuid-1"), "10.0.1.1");

  // The chosen TV's home is kept beside as many others; once another is
  // chosen, it is the newest of them and goes in its turn.
  registrations.keepHomeOf("uuid-1");
  for (size_t n = 0; n < ChromecastRegistrations::kMaxVacantHomes; ++n)
    comeAndGo("more-" + std::to_string(n));
  EXPECT_EQ(registrations.home("uuid-1"), "10.0.1.1");
  EXPECT_EQ(registrations.home("uuid-2"), std::nullopt);
  EXPECT_EQ(registrations.home("more-0"), "10.0.1.1");
  registrations.keepHomeOf(std::nullopt);
  EXPECT_EQ(registrations.home("uuid-1"), "10.0.1.1");
  EXPECT_EQ(registrations.home("more-0"), std::nullopt);
  comeAndGo("last");
  EXPECT_EQ(registrations.home("uuid-1"), "10.0.1.1");
  for (size_t n = 0; n < ChromecastRegistrations::kMaxVacantHomes; ++n)
    comeAndGo("again-" + std::to_string(n));
  EXPECT_EQ(registrations.home("uuid-1"), std::nullopt);
}
