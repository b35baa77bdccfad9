#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/Interfaces.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;

namespace {

InterfaceAddress wired(std::string name, std::string ipv4) {
  return {.name = std::move(name),
          .ipv4 = std::move(ipv4),
          .flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST,
          .isUp = true};
}

InterfaceAddress wireless(std::string name, std::string ipv4) {
  InterfaceAddress entry = wired(std::move(name), std::move(ipv4));
  entry.isWireless = true;
  return entry;
}

InterfaceAddress bridge(std::string name, std::string ipv4) {
  InterfaceAddress entry = wired(std::move(name), std::move(ipv4));
  entry.isBridge = true;
  return entry;
}

InterfaceAddress tunnel(std::string name, std::string ipv4) {
  return {.name = std::move(name),
          .ipv4 = std::move(ipv4),
          .flags = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT,
          .isPointToPoint = true,
          .isUp = true};
}

InterfaceAddress down(std::string name, std::string ipv4) {
  return {.name = std::move(name), .ipv4 = std::move(ipv4), .flags = IFF_BROADCAST | IFF_MULTICAST};
}

InterfaceAddress loopback() {
  return {.name = "lo",
          .ipv4 = "127.0.0.1",
          .flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK,
          .isLoopback = true,
          .isUp = true};
}

// "name ipv4", "name ipv4 wireless", or "" for no choice.
std::string describe(const std::optional<LocalAddressChoice>& choice) {
  if (!choice) return "";
  return choice->interface + " " + choice->ipv4 + (choice->wireless ? " wireless" : "");
}

// "name ipv4, name ipv4".
std::string describe(const std::vector<InterfaceAddress>& entries) {
  std::string text;
  for (const auto& entry : entries) text += (text.empty() ? "" : ", ") + entry.name + " " + entry.ipv4;
  return text;
}

struct ChoiceCase {
  std::string name;
  std::vector<InterfaceAddress> interfaces;
  std::optional<std::string> defaultInterface;
  std::string expected;
  std::string expectedSkipped;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChooseLocalNetworkAddressTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseLocalNetworkAddressTest, AppliesTheRule) {
  const ChoiceCase& c = GetParam();
  std::vector<InterfaceAddress> skipped;
  EXPECT_EQ(describe(chooseLocalNetworkAddress(c.interfaces, c.defaultInterface, &skipped)), c.expected);
  EXPECT_EQ(describe(skipped), c.expectedSkipped);
  EXPECT_EQ(describe(chooseLocalNetworkAddress(c.interfaces, c.defaultInterface)), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ChooseLocalNetworkAddressTest, testing::Values(
    ChoiceCase{"DefaultRouteWiredWinsOverFirstListedWireless",
               {loopback(), wireless("wlan0", "192.168.1.20"), wired("eth0", "10.0.0.5")},
               "eth0", "eth0 10.0.0.5", ""},
    ChoiceCase{"DefaultRouteWirelessWinsOverFirstListedWired",
               {loopback(), wired("eth0", "10.0.0.5"), wireless("wlan0", "192.168.1.20")},
               "wlan0", "wlan0 192.168.1.20 wireless", ""},
    ChoiceCase{"SecondAddressOfDefaultRouteInterface",
               {loopback(), wired("eth1", "10.0.0.1"), wired("eth0", "169.254.1.1"), wired("eth0", "192.168.1.2")},
               "eth0", "eth0 192.168.1.2", "eth0 169.254.1.1"},
    ChoiceCase{"LinkLocalElsewhereNotExaminedWhenDefaultRouteUsable",
               {loopback(), wired("eth1", "169.254.9.9"), wired("eth0", "10.0.0.5")},
               "eth0", "eth0 10.0.0.5", ""},
    ChoiceCase{"NoDefaultRouteTakesFirstUsable",
               {loopback(), wired("eth0", "10.0.0.5"), wireless("wlan0", "192.168.1.20")},
               std::nullopt, "eth0 10.0.0.5", ""},
    ChoiceCase{"LinkLocalSkippedAndReported",
               {loopback(), wired("eth0", "169.254.3.4"), wireless("wlan0", "192.168.1.20")},
               std::nullopt, "wlan0 192.168.1.20 wireless", "eth0 169.254.3.4"},
    ChoiceCase{"BridgesSkipped",
               {loopback(), wired("docker0", "172.17.0.1"), wired("virbr0", "192.168.122.1"),
                wired("br-5f3e2a1b9c0d", "172.18.0.1"), bridge("lxcbr0", "10.0.3.1"), wired("enp3s0", "192.168.0.7")},
               std::nullopt, "enp3s0 192.168.0.7", ""},
    ChoiceCase{"BridgeCarryingTheDefaultRouteIsTheLan",
               {loopback(), wired("docker0", "172.17.0.1"), bridge("br0", "192.168.1.10"), wired("eth1", "10.0.0.5")},
               "br0", "br0 192.168.1.10", ""},
    ChoiceCase{"VirtualBridgeNameCarryingTheDefaultRouteIsTheLan",
               {loopback(), bridge("virbr0", "192.168.122.1"), bridge("br-lan", "192.168.0.7")},
               "br-lan", "br-lan 192.168.0.7", ""},
    ChoiceCase{"BridgesWithoutTheDefaultRouteStaySkipped",
               {loopback(), bridge("lxcbr0", "10.0.3.1"), wired("docker0", "172.17.0.1"), wired("eth0", "169.254.1.1"),
                wired("enp3s0", "192.168.0.7")},
               "eth0", "enp3s0 192.168.0.7", "eth0 169.254.1.1"},
    ChoiceCase{"LoopbackAndDownSkipped",
               {loopback(), down("eth0", "10.0.0.5"), wired("eth1", "10.0.0.6")},
               std::nullopt, "eth1 10.0.0.6", ""},
    ChoiceCase{"DefaultRouteInterfaceWithoutIPv4FallsBackToFirstUsable",
               {loopback(), wired("docker0", "172.17.0.1"), wired("eth0", "10.0.0.5")},
               "wwan0", "eth0 10.0.0.5", ""},
    ChoiceCase{"DefaultRouteInterfaceWithOnlyLinkLocalFallsBackAndReportsItOnce",
               {loopback(), wired("eth0", "169.254.7.7"), wired("eth1", "10.1.1.1")},
               "eth0", "eth1 10.1.1.1", "eth0 169.254.7.7"},
    ChoiceCase{"DefaultRouteThroughTunnelFallsBackToLan",
               {loopback(), tunnel("tun0", "10.8.0.2"), wireless("wlan0", "192.168.1.20")},
               "tun0", "wlan0 192.168.1.20 wireless", ""},
    ChoiceCase{"OnlyLoopbackGivesNothing", {loopback()}, std::nullopt, "", ""},
    ChoiceCase{"OnlyLinkLocalGivesNothing",
               {loopback(), wired("eth0", "169.254.1.1")},
               "eth0", "", "eth0 169.254.1.1"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });
// clang-format on

using Commands = std::vector<std::vector<std::string>>;

Commands veth(const std::string& name, const std::string& address) {
  return {{"ip", "link", "add", "name", name, "type", "veth", "peer", "name", name + "p"},
          {"ip", "addr", "add", address, "dev", name},
          {"ip", "link", "set", name, "up"},
          {"ip", "link", "set", name + "p", "up"}};
}

Commands concat(std::initializer_list<Commands> parts) {
  Commands all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each case runs in a namespace of its own, set up by the commands.
struct KernelCase {
  std::string name;
  Commands setup;
  std::string expectedDefaultRoute;  // "" for none
  std::string expected;
  std::string expectedSkipped;
  std::vector<std::string> expectedBridges;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class LocalAddressKernelTest : public testing::TestWithParam<KernelCase> {};

TEST_P(LocalAddressKernelTest, FindsTheAddress) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  const KernelCase& c = GetParam();
  for (const auto& command : c.setup)
    ASSERT_EQ(test::runCommand(command), 0) << command[1] << " " << command[2];

  EXPECT_EQ(defaultRouteInterface().value_or(""), c.expectedDefaultRoute);
  std::vector<InterfaceAddress> skipped;
  EXPECT_EQ(describe(findLocalNetworkAddress(&skipped)), c.expected);
  EXPECT_EQ(describe(skipped), c.expectedSkipped);

  const auto listed = listIPv4Interfaces();
  const auto lo =
      std::find_if(listed.begin(), listed.end(), [](const auto& entry) { return entry.name == "lo"; });
  ASSERT_NE(lo, listed.end());
  EXPECT_EQ(lo->ipv4, "127.0.0.1");
  EXPECT_TRUE(lo->isLoopback && lo->isUp);
  std::vector<std::string> bridges;
  for (const auto& entry : listed)
    if (entry.isBridge) bridges.push_back(entry.name);
  EXPECT_EQ(bridges, c.expectedBridges);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Namespace, LocalAddressKernelTest, testing::Values(
    KernelCase{"OnlyLoopback", {}, "", "", "", {}},
    KernelCase{"VethWithDefaultRoute",
               concat({veth("crvn0", "10.77.0.1/24"), {{"ip", "route", "add", "default", "via", "10.77.0.2"}}}),
               "crvn0", "crvn0 10.77.0.1", "", {}},
    KernelCase{"LowestMetricDefaultRouteWinsOverFirstListed",
               concat({veth("crvn0", "10.77.0.1/24"), veth("crvn1", "10.78.0.1/24"),
                       {{"ip", "route", "add", "default", "via", "10.77.0.2", "metric", "200"},
                        {"ip", "route", "add", "default", "via", "10.78.0.2", "metric", "100"}}}),
               "crvn1", "crvn1 10.78.0.1", "", {}},
    KernelCase{"BridgeSkippedWithoutDefaultRoute",
               concat({{{"ip", "link", "add", "name", "crvnbr", "type", "bridge"},
                        {"ip", "addr", "add", "10.88.0.1/24", "dev", "crvnbr"},
                        {"ip", "link", "set", "crvnbr", "up"}},
                       veth("crvn0", "10.77.0.1/24")}),
               "", "crvn0 10.77.0.1", "", {"crvnbr"}},
    KernelCase{"BridgeWithTheDefaultRoute",
               concat({veth("crvn0", "10.77.0.1/24"),
                       {{"ip", "link", "add", "name", "crvnbr", "type", "bridge"},
                        {"ip", "link", "add", "name", "crvnport", "type", "veth", "peer", "name", "crvnportp"},
                        {"ip", "link", "set", "crvnport", "master", "crvnbr"},
                        {"ip", "addr", "add", "10.88.0.1/24", "dev", "crvnbr"},
                        {"ip", "link", "set", "crvnport", "up"},
                        {"ip", "link", "set", "crvnportp", "up"},
                        {"ip", "link", "set", "crvnbr", "up"},
                        {"ip", "route", "add", "default", "via", "10.88.0.2"}}}),
               "crvnbr", "crvnbr 10.88.0.1", "", {"crvnbr"}},
    KernelCase{"LinkLocalSkippedAndReported",
               concat({veth("crvn0", "169.254.5.5/16"), veth("crvn1", "10.78.0.1/24")}),
               "", "crvn1 10.78.0.1", "crvn0 169.254.5.5", {}}),
    [](const testing::TestParamInfo<KernelCase>& info) { return info.param.name; });
// clang-format on

TEST(InterfacesKernelTest, AddressRemovedGivesNoAddress) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  test::VethPair link("crvn0", "crvn0p", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(link.ok());
  const auto before = findLocalNetworkAddress();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->ipv4, "10.77.0.1");

  ASSERT_EQ(test::runCommand({"ip", "addr", "del", "10.77.0.1/24", "dev", "crvn0"}), 0);
  // The kernel drops the default route along with the only address of its subnet.
  EXPECT_EQ(defaultRouteInterface(), std::nullopt);
  EXPECT_EQ(findLocalNetworkAddress(), std::nullopt);
}

}  // namespace
