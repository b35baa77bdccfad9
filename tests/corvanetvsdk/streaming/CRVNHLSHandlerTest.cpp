#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvanetvsdk/streaming/CRVNHLSHandler.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/corvanetvsdk/streaming/FakeSegmentDelegate.h"
#include "tests/corvanetvsdk/streaming/FakeStreamHost.h"
#include "tests/corvanetvsdk/streaming/StreamingServerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

constexpr const char* kEmptyPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:0\n#EXT-X-ENDLIST";

std::shared_ptr<CRVNHLSStreamDataContainer> segment(double duration, bool initial, std::string bytes = "ts") {
  return std::make_shared<CRVNHLSStreamDataContainer>(Data(bytes.begin(), bytes.end()), duration, initial);
}

std::string text(const std::optional<Data>& data) { return data ? std::string(data->begin(), data->end()) : "<none>"; }

// A store whose pulling loop is queued but never run, so that tests place
// segments themselves.
class CRVNHLSHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    host->delegatePtr = &delegate;
    CRVNStreamHost::install(host);
    store.startScreenGrabbing();
  }
  void TearDown() override { CRVNStreamHost::install(nullptr); }

  std::shared_ptr<FakeStreamHost> host = std::make_shared<FakeStreamHost>();
  FakeSegmentDelegate delegate;
  std::shared_ptr<ManualQueue> queue = ManualQueue::create();
  CRVNHLSHandler store{queue};
};

TEST_F(CRVNHLSHandlerTest, EmptyStoreAnswersTheClosedEmptyPlaylist) {
  CRVNHLSHandler neverStarted{queue};
  EXPECT_EQ(neverStarted.livePlaylist("http://127.0.0.1:8080"), kEmptyPlaylist);
  EXPECT_EQ(store.livePlaylist("http://127.0.0.1:8080"), kEmptyPlaylist);
  EXPECT_EQ(store.playlistsequencnumber(), 0);
}

TEST_F(CRVNHLSHandlerTest, PlacementKeepsTheNewest29WhateverThePhase) {
  struct Case {
    bool initial;
    int placed;
    size_t held;
    int64_t sequence;
  };
  for (const Case c : {Case{false, 29, 29, 0}, Case{false, 30, 29, 1}, Case{false, 35, 29, 6},
                       Case{true, 29, 29, 0}, Case{true, 30, 29, 1}, Case{true, 100, 29, 71}}) {
    SCOPED_TRACE(testing::Message() << "initial " << c.initial << " placed " << c.placed);
    store.startScreenGrabbing();
    std::vector<std::string> keys;
    for (int i = 0; i < c.placed; ++i) {
      auto next = segment(c.initial ? 0.5 : 1.0, c.initial, std::to_string(i));
      keys.push_back(next->key());
      store.placeStreamData(next);
    }
    EXPECT_EQ(store.getKeysForDataSegments(), std::vector<std::string>(keys.end() - c.held, keys.end()));
    EXPECT_EQ(store.playlistsequencnumber(), c.sequence);
    EXPECT_EQ(text(store.streamElementWithKey(keys.back())), std::to_string(c.placed - 1));
  }
}

TEST_F(CRVNHLSHandlerTest, DeletingByKeyDeletesThatSegmentOnly) {
  auto first = segment(1, false), second = segment(1, false), third = segment(1, false);
  for (const auto& s : {first, second, third}) store.placeStreamData(s);
  store.deleteElemenWithKey(second->key());
  EXPECT_THAT(store.getKeysForDataSegments(), ElementsAre(first->key(), third->key()));
  store.deleteElemenWithKey("no-such-key");
  EXPECT_EQ(store.getKeysForDataSegments().size(), 2u);
  EXPECT_EQ(store.streamElementWithKey(second->key()), std::nullopt);
}

TEST_F(CRVNHLSHandlerTest, LookupsAnswerPerKey) {
  auto one = segment(0.75, false, "abc");
  store.placeStreamData(one);
  EXPECT_FLOAT_EQ(store.durationForElementWithKey(one->key()), 0.75f);
  EXPECT_FLOAT_EQ(store.durationForElementWithKey("other"), 0.0f);
  const Array entries = store.getKeysAndDurationForDataSegments();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["Key"].stringOr(""), one->key());
  EXPECT_DOUBLE_EQ(entries[0]["Duration"].doubleOr(0), 0.75);
  EXPECT_EQ(one->key().size(), 36u);
  EXPECT_EQ(one->key(), [&] {
    std::string upper = one->key();
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
}

TEST_F(CRVNHLSHandlerTest, PlaylistListsTheHeldSegmentsAfterTheDroppedOnes) {
  std::vector<std::shared_ptr<CRVNHLSStreamDataContainer>> placed;
  for (int i = 0; i < 32; ++i) {
    placed.push_back(segment(1.0, false));
    store.placeStreamData(placed.back());
  }
  for (int i = 3; i < 30; ++i) store.deleteElemenWithKey(placed[i]->key());
  EXPECT_EQ(store.livePlaylist("http://127.0.0.1:8080/"),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:3"
            "\n#EXTINF:1.00,\nhttp://127.0.0.1:8080/thinstream/" +
                placed[30]->key() + "\n#EXTINF:1.00,\nhttp://127.0.0.1:8080/thinstream/" + placed[31]->key());
  EXPECT_EQ(delegate.initialClears(), 0);
}

TEST_F(CRVNHLSHandlerTest, FirstPlaylistWithAShortNewestSegmentEndsTheInitialPhaseOnce) {
  EXPECT_FLOAT_EQ(store.durationForThinStream(0), 0.5f);
  store.placeStreamData(segment(0.5, true));
  store.livePlaylist("http://h");
  store.livePlaylist("http://h");
  EXPECT_EQ(delegate.initialClears(), 1);
  EXPECT_FALSE(store.initialManifest());
  EXPECT_FLOAT_EQ(store.durationForThinStream(0), 1.0f);
}

// The pulling loop on a real serial queue of its own.
class CRVNHLSHandlerLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    host->delegatePtr = &delegate;
    CRVNStreamHost::install(host);
  }
  void TearDown() override {
    store->stopScreenGrabbing();
    delegate.release();
    queue->sync([] {});
    queue->shutdown();
    CRVNStreamHost::install(nullptr);
  }

  std::shared_ptr<FakeStreamHost> host = std::make_shared<FakeStreamHost>();
  FakeSegmentDelegate delegate{{{Data{1}, 0.5}, {Data{2}, 0.5}, {Data{3}, 0.5}}};
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("test.hls.segments");
  std::shared_ptr<CRVNHLSHandler> store = std::make_shared<CRVNHLSHandler>(queue);
};

TEST_F(CRVNHLSHandlerLoopTest, LoopPlacesPulledSegmentsAndStopDropsThem) {
  store->startScreenGrabbing();
  delegate.waitForPulls(4);  // the fourth pull waits, so three are placed
  const auto keys = store->getKeysForDataSegments();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(store->streamElementWithKey(keys[1]), Data{2});
  EXPECT_THAT(delegate.requestedDurations(), ElementsAre(0.5, 0.5, 0.5, 0.5));

  store->stopScreenGrabbing();
  delegate.release();
  queue->sync([] {});
  EXPECT_TRUE(store->getKeysForDataSegments().empty());
  EXPECT_EQ(delegate.requestedDurations().size(), 4u);  // the pull in flight was the last
}

TEST_F(CRVNHLSHandlerLoopTest, ReadersAndStopRaceThePlacingLoopSafely) {
  delegate.release();  // every pull past the script answers at once with no data
  store->startScreenGrabbing();
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        for (const auto& key : store->getKeysForDataSegments()) {
          store->streamElementWithKey(key);
          store->deleteElemenWithKey(key);
        }
        store->livePlaylist("http://h");
        EXPECT_LE(store->getKeysForDataSegments().size(), CRVNHLSHandler::kMaxSegments);
      }
    });
  delegate.waitForPulls(500);
  store->stopScreenGrabbing();
  queue->sync([] {});
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_TRUE(store->getKeysForDataSegments().empty());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The process-wide store behind our real server, fed with transport-stream
// segments made by ffmpeg, read by ffprobe.
class CRVNHLSHandlerServerTest : public StreamingServerFixture {
 protected:
  void TearDown() override {
    auto store = CRVNHLSHandler::defaultHLSHandler();
    store->stopScreenGrabbing();
    if (segments) segments->release();
    if (auto queue = store->serialDispatchQueue()) queue->sync([] {});
    StreamingServerFixture::TearDown();
  }

  int run(const std::vector<std::string>& argv) {
    std::filesystem::remove(work.path() / "out.txt");
    auto child = ChildProcess::start(argv, {.outputFile = (work.path() / "out.txt").string()});
    if (!child) return -1;
    const int status = child->waitForExit(120s);
    child->stop();
    return status;
  }
  std::string output() const { return readFile(work.path() / "out.txt"); }

  TempDir work;
  std::unique_ptr<FakeSegmentDelegate> segments;
};

TEST_F(CRVNHLSHandlerServerTest, FfprobeReadsThePlaylistAndSegmentsFromTheServer) {
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3",
                 "-c:v", "libx264", "-g", "25", "-f", "segment", "-segment_time", "1", "-segment_format", "mpegts",
                 (work.path() / "seg%d.ts").string()}),
            0)
      << output();
  std::vector<FakeSegmentDelegate::Segment> script;
  for (int i = 0; i < 3; ++i) {
    const std::string bytes = readFile(work.path() / ("seg" + std::to_string(i) + ".ts"));
    ASSERT_FALSE(bytes.empty());
    script.push_back({Data(bytes.begin(), bytes.end()), 1.0});
  }
  segments = std::make_unique<FakeSegmentDelegate>(script);
  host->delegatePtr = segments.get();
  host->serverURL = url("");

  auto store = CRVNHLSHandler::defaultHLSHandler();
  store->startScreenGrabbing();
  segments->waitForPulls(4);

  const std::string playlist = url("/corvane_streaming");
  const auto raw = rawExchange(port, "GET /corvane_streaming HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.header("Content-type"), "application/vnd.apple.mpegurl");
  EXPECT_NE(raw.body.find("#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.00,\n" + url("/thinstream/")), std::string::npos)
      << raw.body;

  // Segment URLs end in the bare key, without a file extension.
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-extension_picky", "0", "-show_entries", "stream=codec_name", "-of",
                 "csv=p=0", playlist}),
            0)
      << output();
  EXPECT_NE(output().find("h264"), std::string::npos) << output();

  for (const auto& key : store->getKeysForDataSegments()) {
    ASSERT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                   url("/thinstream/" + key)}),
              0)
        << output();
    EXPECT_EQ(output(), "mpegts\n");
    const auto segmentResponse = rawExchange(port, "GET /thinstream/" + key + " HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(segmentResponse.header("Content-type"), "video/MP2T");
  }
  EXPECT_EQ(rawExchange(port, "GET /thinstream/gone HTTP/1.1\r\nConnection: close\r\n\r\n").status, 404);
}

TEST_F(CRVNHLSHandlerServerTest, DashRouteAnswersTheFixedManifest) {
  const auto dash = rawExchange(port, "GET /dash_streaming HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(dash.status, 200);
  EXPECT_EQ(dash.header("Content-type"), "application/dash+xml");
  EXPECT_EQ(dash.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><MPD xmlns=", 0), 0u) << dash.body;
  EXPECT_NE(dash.body.find("sar=\"16:9\"  bandwidth=\"1528495\" /></AdaptationSet></Period></MPD>"),
            std::string::npos)
      << dash.body;
}

}  // namespace
