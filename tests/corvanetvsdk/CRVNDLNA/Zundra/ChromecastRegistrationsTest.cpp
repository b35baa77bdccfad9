#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastRegistrations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

using namespace crvn;

namespace {

std::shared_ptr<ChromecastDevice> receiver(const std::string& address, std::optional<std::string> uuid,
                                           const std::string& service = "") {
  auto record = std::make_shared<OCDevice>(address, 8009);
  record->friendlyName = service.empty() ? "Chromecast-" + address : service;
  auto device = ChromecastDevice::initWithDevice(record, nullptr);
  device->setUuid(std::move(uuid));
  return device;
}

}  // namespace

// Any host may claim a listed uuid: each is listed, the later ones as
// repeating the first one's, whatever their service names. Another
// announcement at the listed one's address waits behind it.
TEST(ChromecastRegistrations, EveryHostThatClaimsAUuidIsListedAndTheSameReceiverAgainWaits) {
  struct Case {
    const char* what;
    const char* address;
    std::optional<std::string> uuid;
    const char* service;
    bool listed;
    bool repeatsTheTV;
  };
  const std::vector<Case> cases{
      {"the TV claiming again", "10.0.0.2", "tv", "Chromecast-tv", true, false},
      {"a look-alike of another host", "10.0.0.3", "tv", "Chromecast-copy", true, true},
      {"the TV's address under another name", "10.0.0.2", "tv", "Chromecast-other", false, true},
      {"the TV's service at a second address", "10.0.0.4", "tv", "Chromecast-tv", true, true},
      {"another uuid", "10.0.0.5", "other", "Chromecast-5", true, false},
      {"no uuid", "10.0.0.6", std::nullopt, "Chromecast-6", true, false},
  };
  for (const Case& c : cases) {
    ChromecastRegistrations registrations;
    auto tv = receiver("10.0.0.2", "tv", "Chromecast-tv");
    ASSERT_TRUE(registrations.claim(tv).listed);
    auto device =
        c.what == std::string("the TV claiming again") ? tv : receiver(c.address, c.uuid, c.service);
    const auto claim = registrations.claim(device);
    EXPECT_EQ(claim.listed, c.listed) << c.what;
    EXPECT_EQ(claim.repeated, c.repeatsTheTV ? tv : nullptr) << c.what;
    EXPECT_EQ(registrations.holder("tv", "10.0.0.2"), tv) << c.what;
    if (c.listed && c.uuid) {
      EXPECT_EQ(registrations.holder(*c.uuid, c.address), device) << c.what;
    }
  }
}

// What the registry is told when devices leave: each listed device's own
// uuid and host; a device that waited behind a leaving one takes its place;
// one that was never listed changes nothing.
TEST(ChromecastRegistrations, EachListedDeviceLeavesAloneAndOneThatWaitedBehindItFollows) {
  struct Case {
    const char* what;
    std::vector<int> leaving;  // 0 the TV, 1 a look-alike at .3, 2 the TV's other name at .2
    std::vector<std::pair<std::string, int>> departures;  // host, successor (-1: none)
  };
  const std::vector<Case> cases{
      {"the waiting one", {2}, {}},
      {"the look-alike", {1}, {{"10.0.0.3", -1}}},
      {"the TV", {0}, {{"10.0.0.2", 2}}},
      {"the TV and the waiting one", {2, 0}, {{"10.0.0.2", -1}}},
      {"all three", {0, 1, 2}, {{"10.0.0.2", -1}, {"10.0.0.3", -1}}},
  };
  for (const Case& c : cases) {
    ChromecastRegistrations registrations;
    const std::vector<std::shared_ptr<ChromecastDevice>> devices{
        receiver("10.0.0.2", "tv", "Chromecast-tv"), receiver("10.0.0.3", "tv", "Chromecast-copy"),
        receiver("10.0.0.2", "tv", "Chromecast-other")};
    for (const auto& device : devices) registrations.claim(device);
    std::vector<std::shared_ptr<ChromecastDevice>> leaving;
    for (int index : c.leaving) leaving.push_back(devices[index]);
    std::vector<std::pair<std::string, int>> told;
    for (const auto& departure : registrations.leave(leaving)) {
      EXPECT_EQ(departure.uuid, "tv") << c.what;
      const auto successor = std::find(devices.begin(), devices.end(), departure.successor);
      told.emplace_back(departure.host, departure.successor ? int(successor - devices.begin()) : -1);
    }
    EXPECT_EQ(told, c.departures) << c.what;
  }
}

TEST(ChromecastRegistrations, ADeviceWithoutUuidLeavesWithoutATrace) {
  ChromecastRegistrations registrations;
  auto undescribed = receiver("10.0.0.5", std::nullopt);
  auto tv = receiver("10.0.0.2", "tv");
  registrations.claim(undescribed);
  registrations.claim(tv);
  EXPECT_TRUE(registrations.leave({undescribed}).empty());
  EXPECT_EQ(registrations.holder("tv", "10.0.0.2"), tv);
}

// The host of the first device listed for a uuid is its home: a device
// listed there does not repeat the uuid, whoever else is listed under it,
// while one at another address does. The home is kept while a device holds
// the uuid, and after, for the chosen TV, or until a crowd of strangers that
// came and went has pushed it out of memory.
TEST(ChromecastRegistrations, ADeviceAtTheUuidsHomeRepeatsNoOne) {
  struct Case {
    const char* what;
    bool lookAlikeWhileTheTVWasListed;  // else it came once the TV had gone
    bool crowdWhileAway;    // more strangers' uuids left while the TV was away than homes are kept
    bool chosen;            // the TV is the one the user chose
    const char* returning;  // the address the TV's new record answers at
    bool repeats;
  };
  const std::vector<Case> cases{
      {"back home, the look-alike came while the TV was listed", true, false, false, "10.0.0.2", false},
      {"back home, the look-alike came once the TV had gone", false, false, false, "10.0.0.2", false},
      {"at a third address", true, false, false, "10.0.0.9", true},
      {"back home after a crowd, the TV chosen", false, true, true, "10.0.0.2", false},
      {"back home after a crowd, another TV chosen", false, true, false, "10.0.0.2", true},
  };
  for (const Case& c : cases) {
    ChromecastRegistrations registrations;
    auto tv = receiver("10.0.0.2", "tv");
    auto lookAlike = receiver("10.0.0.3", "tv");
    ASSERT_TRUE(registrations.claim(tv).listed) << c.what;
    registrations.keepHomeOf(c.chosen ? "tv" : "another");
    if (c.lookAlikeWhileTheTVWasListed) {
      const auto claim = registrations.claim(lookAlike);
      ASSERT_TRUE(claim.listed) << c.what;
      EXPECT_EQ(claim.repeated, tv) << c.what;
    }
    const auto departures = registrations.leave({tv});
    ASSERT_EQ(departures.size(), 1u) << c.what;
    EXPECT_EQ(departures[0].host, "10.0.0.2") << c.what;
    EXPECT_EQ(departures[0].successor, nullptr) << c.what;
    if (c.crowdWhileAway) {
      // Receivers of 91 addresses, each coming with a new uuid and leaving again.
      for (size_t n = 0; n <= ChromecastRegistrations::kMaxVacantHomes; ++n) {
        auto stranger = receiver("10.0.1." + std::to_string(n % 91 + 1), "stranger-" + std::to_string(n));
        ASSERT_TRUE(registrations.claim(stranger).listed) << c.what;
        registrations.leave({stranger});
      }
    }
    if (!c.lookAlikeWhileTheTVWasListed) {
      ASSERT_TRUE(registrations.claim(lookAlike).listed) << c.what;
    }

    auto back = receiver(c.returning, "tv");
    const auto claim = registrations.claim(back);
    EXPECT_TRUE(claim.listed) << c.what;
    EXPECT_EQ(claim.repeated, c.repeats ? lookAlike : nullptr) << c.what;
    EXPECT_EQ(registrations.holder("tv", "10.0.0.3"), lookAlike) << c.what;
    EXPECT_EQ(registrations.home("tv"), c.crowdWhileAway && !c.chosen ? "10.0.0.3" : "10.0.0.2") << c.what;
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
