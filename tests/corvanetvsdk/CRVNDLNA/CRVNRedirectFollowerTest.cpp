// The redirect follower against a real HTTP peer (tests/peers/redirect_server.py)
// on loopback: chains, their limits and the failures of a resolution.
#include "corvanetvsdk/CRVNDLNA/CRVNRedirectFollower.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreePorts.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// Generous enough for a ThreadSanitizer build on a loaded machine; every wait
// ends as soon as its event happened.
constexpr auto kEventWait = 60s;

std::filesystem::path peerScript() {
  const std::filesystem::path relative = "tests/peers/redirect_server.py";
  if (const char* source = std::getenv("CRVN_SOURCE_DIR"); source && *source) return source / relative;
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / relative;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class Predicate>
bool waitUntil(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a resolution reported, in order.
class RecordingDelegate final : public RedirectFollowerDelegate {
 public:
  void redirectFollowerFoundDestinationURL(CRVNRedirectFollower&, const std::string& url) override {
    found.push_back(url);
  }
  void redirectFollowerFailedWithError(CRVNRedirectFollower&, const std::string& error) override {
    failed.push_back(error);
  }
  size_t reports() const { return found.size() + failed.size(); }

  std::vector<std::string> found;
  std::vector<std::string> failed;
};

class RedirectFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto portFile = dir.path() / "port";
    log = dir.path() / "peer.log";
    peer = test::ChildProcess::start(
        {"python3", peerScript().string(), "--port-file", portFile.string(), "--log", log.string()}, {});
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(portFile) || !peer->isRunning(); }));
    base = "http://127.0.0.1:" + std::to_string(std::stoi(readFile(portFile)));
  }
  void TearDown() override {
    if (peer) peer->stop();
  }

  // Runs the main queue until the follower has reported.
  bool resolve(const std::shared_ptr<CRVNRedirectFollower>& follower) {
    const size_t before = delegate->reports();
    follower->resolveWithDelegate(delegate);
    return waitUntil([&] {
      loop.runUntilIdle();
      return delegate->reports() > before;
    });
  }

  // The paths the peer was asked for, in order.
  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    std::istringstream lines(readFile(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("{\"path\": ", 0) != 0) continue;
      const auto start = line.find('"', 9) + 1;
      paths.push_back(line.substr(start, line.find('"', start) - start));
    }
    return paths;
  }
  bool peerLogged(const std::string& text) const { return readFile(log).find(text) != std::string::npos; }

  test::FakeMainLoop loop;
  test::TempDir dir;
  std::filesystem::path log;
  std::unique_ptr<test::ChildProcess> peer;
  std::string base;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

struct ChainCase {
  const char* name;
  const char* path;
  const char* destination;
  bool temporary;
  int status;
  std::optional<std::string> contentType;
  std::optional<std::string> features;
};

class RedirectChainTest : public RedirectFollowerTest, public ::testing::WithParamInterface<ChainCase> {};

constexpr char kMediaFeatures[] = "DLNA.ORG_OP=01;DLNA.ORG_CI=0";

// An answer that is not a page is delivered at its header, although its body
// never ends; a page is delivered once its body was read (an endless one at
// the cap). Only the last redirect decides whether the destination is
// temporary; an HTTP error or a redirect without a target is a destination.
INSTANTIATE_TEST_SUITE_P(
    Chains, RedirectChainTest,
    ::testing::Values(
        ChainCase{"NoRedirect", "/media.mp4", "/media.mp4", false, 200, "video/mp4", kMediaFeatures},
        ChainCase{"PermanentThenTemporary", "/status/301/status/302/media.mp4", "/media.mp4", true, 200,
                  "video/mp4", kMediaFeatures},
        ChainCase{"TemporaryThenPermanent", "/status/302/status/301/media.mp4", "/media.mp4", false, 200,
                  "video/mp4", kMediaFeatures},
        ChainCase{"Temporary307", "/status/307/media.mp4", "/media.mp4", true, 200, "video/mp4", kMediaFeatures},
        ChainCase{"SeeOther303", "/status/303/media.mp4", "/media.mp4", false, 200, "video/mp4", kMediaFeatures},
        ChainCase{"Permanent308", "/status/308/media.mp4", "/media.mp4", false, 200, "video/mp4", kMediaFeatures},
        ChainCase{"TenRedirects", "/hops/10/media.mp4", "/media.mp4", true, 200, "video/mp4", kMediaFeatures},
        ChainCase{"AbsoluteLocation", "/location/http%3A%2F%2F127.0.0.1%3APORT%2Fplain", "/plain", true, 200,
                  std::nullopt, std::nullopt},
        ChainCase{"HeaderNamesInAnyCase", "/upper.mp4", "/upper.mp4", false, 200, "video/mp4", "DLNA.ORG_OP=10"},
        ChainCase{"NoContentType", "/plain", "/plain", false, 200, std::nullopt, std::nullopt},
        ChainCase{"ErrorStatus", "/status/302/missing", "/missing", true, 404, "text/plain", std::nullopt},
        ChainCase{"RedirectWithoutTarget", "/nolocation", "/nolocation", false, 302, std::nullopt, std::nullopt},
        ChainCase{"Page", "/status/301/page.html", "/page.html", false, 200, "text/html; charset=utf-8",
                  std::nullopt},
        ChainCase{"EndlessPage", "/endless.html", "/endless.html", false, 200, "text/html", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RedirectChainTest, ReportsTheFinalAnswer) {
  const auto& param = GetParam();
  std::string path = param.path;
  if (auto at = path.find("PORT"); at != std::string::npos) path.replace(at, 4, base.substr(base.rfind(':') + 1));
  auto follower = CRVNRedirectFollower::initWithURL(base + path);
  ASSERT_TRUE(resolve(follower));
  ASSERT_EQ(delegate->failed, std::vector<std::string>{});
  EXPECT_EQ(delegate->found, std::vector<std::string>{base + param.destination});
  EXPECT_EQ(follower->destinationURL(), base + param.destination);
  EXPECT_EQ(follower->isDestURLTemporary(), param.temporary);
  EXPECT_EQ(follower->httpStatus(), param.status);
  EXPECT_EQ(follower->contentType(), param.contentType);
  EXPECT_EQ(follower->dlnaContentFeaturesString(), param.features);
  EXPECT_EQ(follower->dlnaContentFeatures(), param.features.has_value());
  EXPECT_EQ(requestedPaths().back(), param.destination);
}

// The endless answers end because the follower hung up: after the header for
// media, at the cap for a page.
TEST_F(RedirectFollowerTest, ReadsOnlyTheBodyOfAPageAndOnlyUpToItsCap) {
  ASSERT_TRUE(resolve(CRVNRedirectFollower::initWithURL(base + "/media.mp4")));
  ASSERT_TRUE(resolve(CRVNRedirectFollower::initWithURL(base + "/endless.html")));
  EXPECT_EQ(delegate->found.size(), 2u);
  ASSERT_TRUE(waitUntil([&] {
    return peerLogged("\"event\": \"closed\", \"path\": \"/media.mp4\"") &&
           peerLogged("\"event\": \"closed\", \"path\": \"/endless.html\"");
  }));
}

TEST_F(RedirectFollowerTest, EveryHopCarriesTheDLNARequestHeaders) {
  ASSERT_TRUE(resolve(CRVNRedirectFollower::initWithURL(base + "/status/302/plain")));
  ASSERT_TRUE(resolve(CRVNRedirectFollower::initWithURL(base + "/plain", "")));
  const std::string text = readFile(log);
  std::istringstream lines(text);
  std::vector<std::string> requests;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("{\"path\": ", 0) == 0) requests.push_back(line);
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_NE(request.find("[\"getcontentFeatures.dlna.org\", \"1\"]"), std::string::npos) << request;
    EXPECT_NE(request.find("[\"transferMode.dlna.org\", \"Streaming\"]"), std::string::npos) << request;
    EXPECT_NE(request.find("[\"proxied\", \"YES\"]"), std::string::npos) << request;
  }
  const std::string agent = std::string("[\"User-Agent\", \"") + CRVNRedirectFollower::kDefaultUserAgent + "\"]";
  EXPECT_NE(requests[0].find(agent), std::string::npos);
  EXPECT_NE(requests[1].find(agent), std::string::npos);
  EXPECT_EQ(requests[2].find("User-Agent"), std::string::npos) << requests[2];
}

struct FailureCase {
  const char* name;
  const char* path;
  const char* error;
  size_t requests;  // what the peer was asked for before the follower gave up
};

class RedirectFailureTest : public RedirectFollowerTest, public ::testing::WithParamInterface<FailureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Failures, RedirectFailureTest,
    ::testing::Values(FailureCase{"ElevenRedirects", "/hops/11/media.mp4", "Too many redirects", 11},
                      FailureCase{"FileLocation", "/location/file%3A%2F%2F%2Fetc%2Fpasswd", "Bad redirect location", 1},
                      FailureCase{"FtpLocation", "/location/ftp%3A%2F%2F127.0.0.1%2Fmedia.mp4",
                                  "Bad redirect location", 1},
                      FailureCase{"UnreadableLocation", "/location/http%3A%2F%2F%5B%3A%3A1", "Bad redirect location",
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RedirectFailureTest, ReportsTheErrorOnce) {
  const auto& param = GetParam();
  auto follower = CRVNRedirectFollower::initWithURL(base + param.path);
  ASSERT_TRUE(resolve(follower));
  EXPECT_EQ(delegate->found, std::vector<std::string>{});
  EXPECT_EQ(delegate->failed, std::vector<std::string>{param.error});
  EXPECT_EQ(requestedPaths().size(), param.requests);
  EXPECT_EQ(follower->destinationURL(), "");
}

TEST_F(RedirectFollowerTest, AnUnreachableHostIsAFailure) {
  const uint16_t port = test::freePortRange(1);
  auto follower = CRVNRedirectFollower::initWithURL("http://127.0.0.1:" + std::to_string(port) + "/media.mp4");
  ASSERT_TRUE(resolve(follower));
  EXPECT_EQ(delegate->found, std::vector<std::string>{});
  EXPECT_EQ(delegate->failed.size(), 1u);
}

// A peer that never answers: the follower gives up after its time-out and
// hangs up; a resolution with a block ends silently.
TEST_F(RedirectFollowerTest, ASilentPeerTimesOut) {
  auto follower = CRVNRedirectFollower::initWithURL(base + "/silent");
  follower->resolveWithDelegate(delegate);
  auto quiet = CRVNRedirectFollower::initWithURL(base + "/silent");
  int blockCalls = 0;
  quiet->resolveWithBlock([&](CRVNRedirectFollower&, const std::string&) { ++blockCalls; });
  ASSERT_TRUE(waitUntil([&] { return requestedPaths().size() == 2; }));
  loop.advance(CRVNRedirectFollower::kTimeout - 1ms);
  EXPECT_EQ(delegate->reports(), 0u);
  loop.advance(1ms);
  EXPECT_EQ(delegate->failed, std::vector<std::string>{"The request timed out."});
  EXPECT_EQ(blockCalls, 0);
  ASSERT_TRUE(waitUntil([&] {
    const std::string text = readFile(log);
    size_t closed = 0;
    for (auto at = text.find("\"closed\""); at != std::string::npos; at = text.find("\"closed\"", at + 1)) ++closed;
    return closed == 2;
  }));
  loop.runUntilIdle();
  EXPECT_EQ(delegate->reports(), 1u);
  EXPECT_EQ(blockCalls, 0);
}

// Closing, or dropping the follower, hangs up at once and reports nothing,
// not even when the time-out would have passed.
TEST_F(RedirectFollowerTest, ClosingEndsTheResolutionSilently) {
  auto closed = CRVNRedirectFollower::initWithURL(base + "/silent");
  closed->resolveWithDelegate(delegate);
  auto dropped = CRVNRedirectFollower::initWithURL(base + "/silent");
  dropped->resolveWithDelegate(delegate);
  ASSERT_TRUE(waitUntil([&] { return requestedPaths().size() == 2; }));
  closed->closeConnection();
  dropped.reset();
  ASSERT_TRUE(waitUntil([&] {
    const std::string text = readFile(log);
    return text.find("\"closed\"") != text.rfind("\"closed\"");
  }));
  loop.advance(CRVNRedirectFollower::kTimeout * 2);
  EXPECT_EQ(delegate->reports(), 0u);
}

}  // namespace
