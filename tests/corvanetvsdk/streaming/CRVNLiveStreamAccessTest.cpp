#include <gtest/gtest.h>

#include "corvanetvsdk/streaming/CRVNLiveStreamAccess.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RawHttp.h"

using namespace crvn;
using namespace crvn::test;

namespace {

InterfaceAddress interface(std::string name, std::string ipv4, unsigned prefix, bool loopback = false) {
  InterfaceAddress entry;
  entry.name = std::move(name);
  entry.ipv4 = std::move(ipv4);
  entry.prefixLength = prefix;
  entry.isUp = true;
  entry.isLoopback = loopback;
  return entry;
}

TEST(CRVNLiveStreamAccessTest, TheCurrentDeviceAndThisComputerOrElseTheLocalSubnet) {
  const std::vector<InterfaceAddress> interfaces{interface("lo", "127.0.0.1", 8, true),
                                                 interface("lo", "192.0.2.7", 32, true),
                                                 interface("wlan0", "192.168.1.20", 24)};
  struct Case {
    std::string peer;
    std::vector<std::string> device;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", {}, true},
      {"127.0.0.2", {"192.168.1.30"}, true},
      {"::1", {"192.168.1.30"}, true},
      {"192.168.1.30", {"192.168.1.30"}, true},
      {"::ffff:192.168.1.30", {"192.168.1.30"}, true},
      {"192.168.1.31", {"192.168.1.30"}, false},  // another computer on the LAN
      {"192.168.1.31", {}, true},                 // the device's address is unknown: the subnet
      {"192.168.2.31", {}, false},
      {"192.0.2.8", {}, false},  // loopback interfaces make no subnet
      {"10.0.0.1", {}, false},
      {"not an address", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(CRVNLiveStreamAccess::allows(c.peer, c.device, interfaces), c.allowed);
  }
}

TEST(CRVNLiveStreamAccessTest, TheScreenRoutesAreLive) {
  for (const std::string uri : {"/spiegel?chunked=true", "/mirror/ws/abc", "/thinstream/3", "/dash_streaming",
                                "/corvane_streaming"})
    EXPECT_TRUE(CRVNLiveStreamAccess::isLiveStreamRoute(uri)) << uri;
  for (const std::string uri : {"/ping", "/hls/abc", "/movie.mp4", "/_bundle/logo.png", "/"})
    EXPECT_FALSE(CRVNLiveStreamAccess::isLiveStreamRoute(uri)) << uri;
}

// Peers at other addresses: a veth end with 10.77.0.1/24 makes a local
// subnet; 192.0.2.7 on loopback is an address on none.
class LiveStreamPeersTest : public StreamingServerFixture {
 protected:
  void SetUp() override {
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    veth = std::make_unique<VethPair>("crvnls0", "crvnls1", "10.77.0.1/24");
    ASSERT_TRUE(veth->ok());
    ASSERT_EQ(runCommand({"ip", "addr", "add", "192.0.2.7/32", "dev", "lo"}), 0);
    StreamingServerFixture::SetUp();
    delegate.script.push_back({Data{1, 2, 3}, 0, 0, 1, 1});
  }
  int statusFrom(const std::string& source, const std::string& target) {
    RawHttpConnection client(port, source);
    if (!client.connected()) return -1;
    client.send("GET " + target + " HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n");
    return parseRawResponse(client.readAll()).status;
  }
  std::unique_ptr<VethPair> veth;
};

TEST_F(LiveStreamPeersTest, OnlyTheCurrentDeviceAndThisComputerGetTheLiveStream) {
  EXPECT_EQ(statusFrom("127.0.0.1", "/spiegel"), 200);
  EXPECT_EQ(statusFrom("10.77.0.1", "/spiegel"), 200);  // unknown device: the local subnet
  EXPECT_EQ(statusFrom("192.0.2.7", "/spiegel"), 404);
  EXPECT_EQ(statusFrom("192.0.2.7", "/spiegel"), 404);
  EXPECT_EQ(statusFrom("192.0.2.7", "/ping"), 200);  // not a live stream

  host->deviceAddresses = {"192.0.2.7"};
  EXPECT_EQ(statusFrom("192.0.2.7", "/spiegel"), 200);
  EXPECT_EQ(statusFrom("10.77.0.1", "/spiegel"), 404);
  EXPECT_EQ(statusFrom("10.77.0.1", "/mirror/abc"), 404);
  EXPECT_EQ(statusFrom("127.0.0.1", "/spiegel"), 200);
}

}  // namespace
