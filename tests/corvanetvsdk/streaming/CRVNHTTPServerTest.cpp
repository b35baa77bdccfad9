#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "platform/paths/Resources.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/FreePorts.h"
#include "tests/support/RawHttp.h"

using namespace crvn;
using namespace crvn::test;

namespace {

class CRVNHTTPServerTest : public StreamingServerFixture {};

TEST_F(CRVNHTTPServerTest, BindsTheFirstFreePortOfItsRange) {
  const uint16_t first = freePortRange(11);
  ASSERT_NE(first, 0);
  PortBlocker taken(first, 10);
  ASSERT_TRUE(taken.ok());
  auto other = CRVNHTTPServer::create();
  other->setInterface("127.0.0.1");
  other->setPortRange(first, uint16_t(first + 10));
  std::error_code error;
  ASSERT_TRUE(other->start(error)) << error.message();
  EXPECT_EQ(other->port(), first + 10);
  other->_updateServerURLWithIPAddress("127.0.0.1");
  EXPECT_EQ(other->serverURL(), "http://127.0.0.1:" + std::to_string(first + 10));
  EXPECT_EQ(rawExchange(other->port(), "GET /ping HTTP/1.1\r\n\r\n").body, "pong");
  other->stop();
}

TEST_F(CRVNHTTPServerTest, FailsWhenTheWholeRangeIsTaken) {
  const uint16_t first = freePortRange(11);
  PortBlocker taken(first, 11);
  ASSERT_TRUE(taken.ok());
  auto other = CRVNHTTPServer::create();
  other->setInterface("127.0.0.1");
  other->setPortRange(first, uint16_t(first + 10));
  std::error_code error;
  EXPECT_FALSE(other->start(error));
  EXPECT_EQ(error, std::errc::address_in_use);
  EXPECT_FALSE(other->isRunning());
}

TEST_F(CRVNHTTPServerTest, TheDefaultRangeIs8080To8090) {
  EXPECT_EQ(CRVNHTTPServer::kFirstPort, 8080);
  EXPECT_EQ(CRVNHTTPServer::kLastPort, 8090);
}

TEST_F(CRVNHTTPServerTest, TheServerURLFollowsTheWiFiAddress) {
  const std::string suffix = ":" + std::to_string(port);
  server->_updateServerURLWithIPAddress("10.0.0.5");
  EXPECT_EQ(server->serverURL(), "http://10.0.0.5" + suffix);
  server->_updateServerURLWithIPAddress("10.0.0.6");
  EXPECT_EQ(server->serverURL(), "http://10.0.0.6" + suffix);
  server->_updateServerURLWithIPAddress(std::nullopt);
  EXPECT_EQ(server->serverURL(), "http://10.0.0.6" + suffix);
}

TEST_F(CRVNHTTPServerTest, URLForLocalPathMapsFilesBelowTheRootAndTheBundle) {
  server->_updateServerURLWithIPAddress("10.0.0.5");
  const std::string base = "http://10.0.0.5:" + std::to_string(port);
  const std::string root = media.path().string();
  const std::string bundle = paths::resourceDirectory().string();
  struct Case {
    std::string path;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"relative/file.mp4", std::nullopt},
      {root + "/movie.mp4", base + "/movie.mp4"},
      {root + "/sub/my movie.mp4", base + "/sub/my%20movie.mp4"},
      {bundle + "/logo.png", base + "/_bundle/logo.png"},
      {"/", std::nullopt},
      {outside.path().string() + "/other.mp4", std::nullopt},
  };
  // The URL without its token, which must be a new one of 32 hexadecimal digits.
  std::set<std::string> tokens;
  auto withoutToken = [&](const std::optional<std::string>& url) -> std::optional<std::string> {
    if (!url) return url;
    const auto mark = url->rfind("?token=");
    EXPECT_NE(mark, std::string::npos) << *url;
    if (mark == std::string::npos) return url;
    const std::string token = url->substr(mark + 7);
    EXPECT_EQ(token.size(), CRVNStreamToken::kLength) << *url;
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << *url;
    EXPECT_TRUE(tokens.insert(token).second) << "a token again: " << *url;
    return url->substr(0, mark);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(withoutToken(server->URLForLocalPath(c.path)), c.url);
  }
  EXPECT_EQ(withoutToken(server->URLForLocalPath(root + "/movie.mp4")), base + "/movie.mp4");
  server->setDocumentRoot("/");
  EXPECT_EQ(withoutToken(server->URLForLocalPath("/tmp/a.mp4")), base + "/tmp/a.mp4");
}

TEST_F(CRVNHTTPServerTest, TheLastClosingConnectionIsAnnouncedWithoutCast) {
  EXPECT_EQ(rawExchange(port, "GET /ping HTTP/1.1\r\nConnection: close\r\n\r\n").status, 200);
  waitForZeroConnections();
}

}  // namespace

namespace {

TEST_F(CRVNHTTPServerTest, PingAnswersAnotherAddressWhileOnePeerHoldsManyIdleOrTricklingSockets) {
  std::vector<std::unique_ptr<RawHttpConnection>> held;
  for (int i = 0; i < 80; ++i) {
    held.push_back(std::make_unique<RawHttpConnection>(port));
    ASSERT_TRUE(held.back()->connected());
    if (i % 2) held.back()->send("GET /pi");  // a head that never ends
  }
  RawHttpConnection other(port, "127.0.0.2");
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  const auto response = parseRawResponse(other.readAll());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "pong");
}

}  // namespace

namespace {

// Eight addresses hold every connection, idle or trickling a head that never
// ends: the television being played to still gets its "/ping" answered.
TEST_F(CRVNHTTPServerTest, PingAnswersTheTelevisionWhileManyAddressesHoldEveryConnection) {
  host->deviceAddresses = {"127.0.0.2"};
  std::vector<std::unique_ptr<RawHttpConnection>> held;
  for (int address = 10; address < 18; ++address)
    for (size_t i = 0; i < HTTPServer::kDefaultMaxConnectionsPerAddress; ++i) {
      held.push_back(std::make_unique<RawHttpConnection>(port, "127.0.0." + std::to_string(address)));
      ASSERT_TRUE(held.back()->connected());
      if (i % 2) held.back()->send("GET /pi");
    }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server->numberOfHTTPConnections() < held.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(server->numberOfHTTPConnections(), held.size());
  RawHttpConnection television(port, "127.0.0.2");
  ASSERT_TRUE(television.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  const auto response = parseRawResponse(television.readAll());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "pong");
}

}  // namespace
