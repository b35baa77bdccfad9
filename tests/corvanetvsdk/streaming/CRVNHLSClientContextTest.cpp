#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSecurityUtils.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "corvanetvsdk/streaming/CRVNHTTPConnection.h"
#include "corvanetvsdk/streaming/DataBuffer.h"
#include "platform/http/HTTPServer.h"
#include "tests/support/FileServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

Data bytes(size_t n, uint8_t value) { return Data(n, value); }

std::shared_ptr<CRVNHTTPConnection> connection() {
  return std::make_shared<CRVNHTTPConnection>(HTTPConfig{{}, SerialQueue::create("test-connection"), {}, 0});
}

TEST(DataBufferTest, AppendsCutsAndCopies) {
  DataBuffer buffer;
  buffer.appendData({1, 2, 3, 4, 5});
  EXPECT_EQ(buffer.length(), 5u);
  EXPECT_EQ(buffer.subdataWithRange(1, 2), (Data{2, 3}));
  EXPECT_EQ(buffer.subdataWithRange(4, 10), (Data{5}));
  EXPECT_TRUE(buffer.subdataWithRange(5, 1).empty());
  buffer.clearUntil(2);
  EXPECT_EQ(buffer.subdataWithRange(0, 10), (Data{3, 4, 5}));
  buffer.clearUntil(100);
  EXPECT_EQ(buffer.length(), 0u);
}

TEST(CRVNHLSClientTest, IdsAreFortyHexDigitsAndDistinctForTheSameURL) {
  auto& client = CRVNHLSClient::sharedClient();
  auto a = client.createContextWithPlaylistURL("mirror://RizEvuzed", "DLNA");
  auto b = client.createContextWithPlaylistURL("mirror://RizEvuzed", "DLNA");
  EXPECT_EQ(a->contextID().size(), 40u);
  EXPECT_EQ(a->contextID().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->contextID(), b->contextID());
  EXPECT_EQ(client.contextWithID(a->contextID()), a);
  EXPECT_EQ(a->rendererAlias(), "DLNA");
  // Closing one context leaves the other one registered and open.
  client.closeContextWithID(a->contextID());
  EXPECT_EQ(client.contextWithID(a->contextID()), nullptr);
  EXPECT_TRUE(a->isClosed());
  EXPECT_EQ(client.contextWithID(b->contextID()), b);
  EXPECT_FALSE(b->isClosed());
  client.closeContextWithID(b->contextID());
  client.closeContextWithID("unknown");
}

// Whoever knows the stream's URL and roughly when it started cannot work the
// id out: it is not a digest of the URL, the time and a counter.
TEST(CRVNHLSClientTest, AnIdCannotBeWorkedOutFromTheURLAndTheTime) {
  constexpr double kReferenceDateOffset = 978307200.0;  // the seconds of 2001-01-01
  const auto microseconds = [&] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count() -
           int64_t(kReferenceDateOffset) * 1000000;
  };
  auto& client = CRVNHLSClient::sharedClient();
  const std::string url = "http://10.0.0.9/live.m3u8";
  const int64_t before = microseconds() - 1000;
  auto context = client.createContextWithPlaylistURL(url, "DLNA");
  const int64_t after = microseconds() + 1000;
  ASSERT_LT(after - before, 10000000) << "the clock jumped";
  for (int64_t t = before; t <= after; ++t) {
    const std::string seed = url + std::to_string(t / 1000000) + "." +
                             std::string(6 - std::to_string(t % 1000000).size(), '0') +
                             std::to_string(t % 1000000) + "0";
    ASSERT_NE(CRVNSecurityUtils::stringToSha1(seed), context->contextID()) << seed;
  }
  client.closeContextWithID(context->contextID());
}

TEST(CRVNHLSClientContextTest, ContentTypesFollowTheAlias) {
  auto context = CRVNHLSClientContext::initWithPlaylistURL("http://127.0.0.1/x.m3u8");
  context->setRendererAlias("SamsungTV");
  EXPECT_EQ(context->didlContentType(), "video/mp4");
  EXPECT_EQ(context->protocolInfo(),
            "DLNA.ORG_PN=MPEG4_P2_SP_AAC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000;");
  context->setRendererAlias("LGTV");
  EXPECT_EQ(context->didlContentType(), "video/vnd.dlna.mpeg-tts");
  EXPECT_EQ(context->protocolInfo(), "*");
}

TEST(CRVNHLSClientContextTest, ConnectionsReadTheSharedStoreAtTheirOwnPositions) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    auto context = CRVNHLSClientContext::initWithPlaylistURL("mirror://RizEvuzed");
    context->setShouldResetForEachConnection(reset);
    auto first = connection();
    auto second = connection();
    context->addConnection(first);
    context->putData(bytes(1000, 1));
    EXPECT_EQ(context->availableDataForConnection(*first, 600)->size(), 600u);
    EXPECT_EQ(context->availableDataForConnection(*first, 600)->size(), 400u);
    EXPECT_FALSE(context->availableDataForConnection(*first, 600));
    context->putData(bytes(100, 2));
    context->addConnection(second);
    // A new connection starts where the most advanced one stands, or at byte 0.
    const auto data = context->availableDataForConnection(*second, 5000);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), reset ? 1100u : 100u);
    EXPECT_EQ(context->connectionCount(), 2u);
    context->removeConnection(*second);
    EXPECT_EQ(context->connectionCount(), 1u);
  }
}

TEST(CRVNHLSClientContextTest, AReaderThatStopsReadingCannotGrowTheStoreWithoutEnd) {
  auto context = CRVNHLSClientContext::initWithPlaylistURL("mirror://RizEvuzed");
  auto stalled = connection();
  auto reading = connection();
  context->addConnection(stalled);
  context->addConnection(reading);
  context->putData(bytes(188 * 10, 0));
  ASSERT_TRUE(context->availableDataForConnection(*stalled, 188));
  const Data chunk = bytes(188 * 5000, 3);  // 940,000 bytes
  for (int i = 0; i < 150; ++i) {
    context->putData(chunk);
    while (context->availableDataForConnection(*reading, 1 << 20)) {
    }
    ASSERT_LE(context->streamDataLength(), CRVNHLSClientContext::kMaxStreamDataBytes);
  }
  // The stalled reader resumes on a packet boundary of both packet sizes.
  const auto resumed = context->availableDataForConnection(*stalled, 188);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->size(), 188u);
}

TEST(CRVNHLSClientContextTest, CloseStopsEverythingAndClearsTheStore) {
  auto context = CRVNHLSClientContext::initWithPlaylistURL("mirror://RizEvuzed");
  auto reader = connection();
  context->addConnection(reader);
  context->putData(bytes(500, 1));
  context->close();
  EXPECT_TRUE(context->isClosed());
  EXPECT_EQ(context->streamDataLength(), 0u);
  context->putData(bytes(500, 1));
  EXPECT_EQ(context->streamDataLength(), 0u);
  EXPECT_FALSE(context->availableDataForConnection(*reader, 10));
}

TEST(CRVNHLSClientContextTest, ReloadDelaysFollowThePlaylistWithinSaneBounds) {
  auto playlist = [](const std::string& text) {
    return CRVNHLSPlaylist("http://h/p.m3u8", Data(text.begin(), text.end()));
  };
  const auto live = playlist("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:5.5,\na.ts\n");
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(live, false), 3.0);
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(live, true), 5.5);
  const auto zero = playlist("#EXTM3U\n#EXTINF:0,\na.ts\n");
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(zero, true), 10.0);
  const auto huge = playlist("#EXTM3U\n#EXT-X-TARGETDURATION:86400\n#EXTINF:90000,\na.ts\n");
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(huge, false),
                   CRVNHLSClientContext::kMaxReloadDelaySec);
  const auto tiny = playlist("#EXTM3U\n#EXTINF:0.001,\na.ts\n");
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(tiny, true),
                   CRVNHLSClientContext::kMinReloadDelaySec);
  const auto negative = playlist("#EXTM3U\n#EXT-X-TARGETDURATION:-8\n#EXTINF:-3,\na.ts\n");
  EXPECT_DOUBLE_EQ(CRVNHLSClientContext::reloadDelayForPlaylist(negative, false),
                   CRVNHLSClientContext::kMinReloadDelaySec);
}

TEST(CRVNHLSClientContextTest, TheVariantFollowsTheBandwidthSetting) {
  EXPECT_EQ(CRVNHLSClientContext::variantIndexForSetting(0, 4), 2);  // second-highest
  EXPECT_EQ(CRVNHLSClientContext::variantIndexForSetting(1, 4), 1);  // middle
  EXPECT_EQ(CRVNHLSClientContext::variantIndexForSetting(2, 4), 0);  // lowest
  for (int64_t setting : {0, 1, 2}) EXPECT_EQ(CRVNHLSClientContext::variantIndexForSetting(setting, 1), 0);
}

TEST(CRVNHLSClientContextTest, SegmentLookUpsOfAPreloadedPlaylist) {
  const std::string text =
      "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:100\n#EXTINF:2,\nhttp://h/a.ts\n#EXTINF:2,\nhttp://h/b.ts\n"
      "#EXTINF:2,\nhttp://h/c.ts\n";
  auto context = CRVNHLSClientContext::initWithPlaylistData(Data(text.begin(), text.end()));
  std::promise<std::optional<CRVNHLSClientError>> opened;
  context->openWithCompletionBlock([&](std::optional<CRVNHLSClientError> error) { opened.set_value(error); });
  EXPECT_FALSE(opened.get_future().get());
  EXPECT_EQ(context->currentMediaSequence(), 100);

  auto lookUp = [&](int64_t sequence) {
    auto answer = std::make_shared<std::promise<std::pair<std::optional<std::string>, int>>>();
    auto future = answer->get_future();
    context->mediaSegmentURLWithMediaSequence(
        sequence, [answer](std::optional<std::string> url, std::optional<CRVNHLSClientError> error) {
          answer->set_value({url, error ? error->code : 0});
        });
    return future;
  };
  EXPECT_EQ(lookUp(101).get(), std::make_pair(std::optional<std::string>("http://h/b.ts"), 0));
  EXPECT_EQ(lookUp(99).get().second, CRVNHLSClientError::kBeforeLiveWindow);
  // Two requests ahead of the live window both wait; closing answers both.
  auto first = lookUp(103);
  auto second = lookUp(104);
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  context->close();
  EXPECT_EQ(first.get().second, CRVNHLSClientError::kContextClosed);
  EXPECT_EQ(second.get().second, CRVNHLSClientError::kContextClosed);
}

TEST(CRVNHLSClientContextTest, AFinishedPlaylistAnswersBeyondItsEnd) {
  const std::string text = "#EXTM3U\n#EXTINF:2,\nhttp://h/a.ts\n#EXT-X-ENDLIST\n";
  auto context = CRVNHLSClientContext::initWithPlaylistData(Data(text.begin(), text.end()));
  std::promise<void> opened;
  context->openWithCompletionBlock([&](std::optional<CRVNHLSClientError>) { opened.set_value(); });
  opened.get_future().get();
  std::promise<int> code;
  context->mediaSegmentWithMediaSequence(
      1, [&](std::optional<CRVNHLSPlaylistItem>, std::optional<CRVNHLSClientError> error) {
        code.set_value(error ? error->code : 0);
      });
  EXPECT_EQ(code.get_future().get(), CRVNHLSClientError::kAfterEndList);
}

TEST(CRVNHLSClientContextTest, NothingToOpenAnswersErrorOne) {
  auto context = CRVNHLSClientContext::initWithPlaylistData(Data{});
  std::promise<int> code;
  context->openWithCompletionBlock(
      [&](std::optional<CRVNHLSClientError> error) { code.set_value(error ? error->code : 0); });
  EXPECT_EQ(code.get_future().get(), CRVNHLSClientError::kNoPlaylist);
}

}  // namespace
}  // namespace crvn

namespace crvn {
namespace {

// A live playlist served by a real HTTP server, whose reloads start failing.
class CRVNHLSClientReloadTest : public ::testing::Test {
 protected:
  size_t requests() {
    std::ifstream in(log.path() / "server.log");
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) count += line.find("GET /live.m3u8") != std::string::npos;
    return count;
  }
  // Bounded waits on real events: the server's log and the clock's schedule.
  bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  test::FakeMainLoop loop;
  test::TempDir served;
  test::TempDir log;
};

TEST_F(CRVNHLSClientReloadTest, AFailedReloadBacksOffInsteadOfRetryingAtOnce) {
  {
    std::ofstream(served.path() / "live.m3u8")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:2,\na.ts\n";
  }
  auto server = test::FileServer::start(served.path(), {.outputFile = (log.path() / "server.log").string()});
  ASSERT_TRUE(server);
  const std::string url = server->baseURL() + "/live.m3u8";
  ASSERT_TRUE(
      waitFor([&] { return test::commandOutput("curl -sf -o /dev/null " + url) == "" && requests() >= 1; }));
  const size_t probes = requests();

  auto context = CRVNHLSClientContext::initWithPlaylistURL(url);
  std::promise<std::optional<CRVNHLSClientError>> opened;
  context->openWithCompletionBlock([&](std::optional<CRVNHLSClientError> error) { opened.set_value(error); });
  ASSERT_FALSE(opened.get_future().get());
  ASSERT_TRUE(waitFor([&] { return requests() == probes + 1 && loop.clock().pendingCount() == 1; }));
  const size_t loads = requests();  // the probe and the open; the reload comes in 2 s

  std::filesystem::remove(served.path() / "live.m3u8");  // from now on every reload fails (404)
  struct Step {
    double advance;
    size_t requests;
  };
  // Reload at 2 s fails; retries after 1 s, then 2 s, then 4 s.
  const Step steps[] = {{2.0, 1}, {0.5, 1}, {0.5, 2}, {1.5, 2}, {0.5, 3}, {3.5, 3}, {0.5, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.requests);
    loop.advance(seconds(step.advance));
    ASSERT_TRUE(waitFor([&] {
      return requests() - loads == step.requests && loop.clock().pendingCount() == 1;
    })) << requests() - loads;
  }
  context->close();
  server->stop();
}

}  // namespace
}  // namespace crvn
