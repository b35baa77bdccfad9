#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/net/WifiInfo.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;

namespace {

struct PhyModeCase {
  std::string name;
  StationRateInfo station;
  int expected;
};

void PrintTo(const PhyModeCase& c, std::ostream* os) { *os << c.name; }

class PhyModeFromStationTest : public testing::TestWithParam<PhyModeCase> {};

TEST_P(PhyModeFromStationTest, MapsToDesktopNumbering) {
  EXPECT_EQ(phyModeFromStation(GetParam().station), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhyModeFromStationTest,
    testing::Values(
        PhyModeCase{"Vht", {.vht = true, .frequencyMHz = 5180, .bitrate100kbps = 8667}, kWifiPhyMode11ac},
        PhyModeCase{"HtOn24GHz", {.ht = true, .frequencyMHz = 2437, .bitrate100kbps = 1445}, kWifiPhyMode11n},
        PhyModeCase{"HtOn5GHz", {.ht = true, .frequencyMHz = 5240, .bitrate100kbps = 3000}, kWifiPhyMode11n},
        PhyModeCase{
            "HeIsUnknown", {.he = true, .frequencyMHz = 5180, .bitrate100kbps = 12010}, kWifiPhyModeUnknown},
        PhyModeCase{"LegacyOn5GHz", {.frequencyMHz = 5745, .bitrate100kbps = 540}, kWifiPhyMode11a},
        PhyModeCase{"LegacyOn24GHzAt1", {.frequencyMHz = 2412, .bitrate100kbps = 10}, kWifiPhyMode11b},
        PhyModeCase{"LegacyOn24GHzAt5p5", {.frequencyMHz = 2412, .bitrate100kbps = 55}, kWifiPhyMode11b},
        PhyModeCase{"LegacyOn24GHzAt11", {.frequencyMHz = 2462, .bitrate100kbps = 110}, kWifiPhyMode11b},
        PhyModeCase{"LegacyOn24GHzAt12", {.frequencyMHz = 2462, .bitrate100kbps = 120}, kWifiPhyMode11g},
        PhyModeCase{"LegacyOn24GHzAt54", {.frequencyMHz = 2484, .bitrate100kbps = 540}, kWifiPhyMode11g},
        PhyModeCase{"LegacyOn24GHzWithoutRate", {.frequencyMHz = 2412}, kWifiPhyModeUnknown},
        PhyModeCase{"LegacyWithoutFrequency", {.bitrate100kbps = 540}, kWifiPhyModeUnknown}),
    [](const testing::TestParamInfo<PhyModeCase>& info) { return info.param.name; });

TEST(WifiInfoTest, NonWirelessInterfacesGiveNothing) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  test::VethPair link("crvn0", "crvn0p", "10.77.0.1/24");
  ASSERT_TRUE(link.ok());
  for (const std::string name : {"lo", "crvn0", "crvn-missing"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readWifiDetails(name), std::nullopt);
  }
}

}  // namespace
