#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "corvanetvsdk/facade/CorvaneTVRendererEngineHost.h"
#include "corvanetvsdk/streaming/CRVNHLSClient.h"
#include "tests/support/FileServer.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

TEST(CorvaneTVRendererEngineHostTest, AMirrorContextIsRegisteredAtOnceAndClosedByItsId) {
  CorvaneTVRendererEngineHost host;
  std::optional<CRVNHLSClientContextInfo> answer;
  host.openHLSClientContext("mirror://RizEvuzed", nullptr, true, CRVNHLSClientContextMode::Stream,
                            [&](CRVNHLSClientContextInfo info) { answer = std::move(info); });
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->contextID.size(), 40u);
  EXPECT_EQ(answer->didlContentType, "video/vnd.dlna.mpeg-tts");
  EXPECT_EQ(answer->protocolInfo, "*");
  auto context = CRVNHLSClient::sharedClient().contextWithID(answer->contextID);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->shouldResetForEachConnection());
  host.closeHLSClientContext(answer->contextID);
  EXPECT_EQ(CRVNHLSClient::sharedClient().contextWithID(answer->contextID), nullptr);
  EXPECT_TRUE(context->isClosed());
}

// The native-HLS duration: the media playlist's segment durations summed,
// through a master playlist to its variant; none for a live or unreadable one.
TEST(CorvaneTVRendererEngineHostTest, ReadsTheDurationOfARemotePlaylist) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  test::TempDir folder;
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder.path() / name) << text;
  };
  write("vod.m3u8",
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\na.ts\n#EXTINF:10.0,\nb.ts\n#EXTINF:4.7,\nc.ts\n"
        "#EXT-X-ENDLIST\n");
  write("master.m3u8",
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000\nvod.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n"
        "sub/low.m3u8\n");
  std::filesystem::create_directories(folder.path() / "sub");
  write("sub/low.m3u8", "#EXTM3U\n#EXTINF:30,\nx.ts\n#EXTINF:0.5,\ny.ts\n#EXT-X-ENDLIST\n");
  write("live.m3u8", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n");
  write("short.m3u8", "#EXTM3U\n#EXTINF:0.4,\na.ts\n#EXT-X-ENDLIST\n");
  write("huge.m3u8", "#EXTM3U\n#EXTINF:1e30,\na.ts\n#EXT-X-ENDLIST\n");
  write("loop.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nloop.m3u8\n");
  write("page.m3u8", "<html>Not here</html>");
  auto server = test::FileServer::start(folder.path(), {});
  ASSERT_TRUE(server);

  struct Case {
    std::string path;
    std::optional<int64_t> seconds;
  };
  CorvaneTVRendererEngineHost host;
  for (const Case& c : std::vector<Case>{{"/vod.m3u8", 24},
                                         {"/master.m3u8", 30},
                                         {"/live.m3u8", std::nullopt},
                                         {"/short.m3u8", 0},
                                         {"/huge.m3u8", std::nullopt},
                                         {"/loop.m3u8", std::nullopt},
                                         {"/page.m3u8", std::nullopt},
                                         {"/missing.m3u8", std::nullopt}}) {
    std::promise<std::optional<int64_t>> answer;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    host.readMediaDuration(server->baseURL() + c.path, [&](std::optional<int64_t> seconds) {
      onCaller = std::this_thread::get_id() == caller;
      answer.set_value(seconds);
    });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.path;
    EXPECT_EQ(future.get(), c.seconds) << c.path;
    EXPECT_FALSE(onCaller) << c.path;
  }
}

}  // namespace
}  // namespace crvn
