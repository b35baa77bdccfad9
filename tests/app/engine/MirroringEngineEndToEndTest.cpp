// One mirroring of an Xvfb display to a fake Cast device, pulled over HTTP
// from the real streaming server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "app/engine/CaptureEngine.h"
#include "app/engine/DMRManager.h"
#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/MirroringSessionMaker.h"
#include "app/engine/SampleProcessor.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/facade/CRVNCastSender.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/app/engine/MirroringEngineFakes.h"
#include "tests/support/FragmentTimeline.h"
#include "tests/support/FreePorts.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RawHttp.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::enginetest {
namespace {

// The streaming server reaches the engine as the SDK's host delegate.
class EngineStreamHost final : public CRVNStreamHost {
 public:
  explicit EngineStreamHost(CorvaneTVDelegate* engine) : engine_(engine) {}
  CorvaneTVDelegate* delegate() override { return engine_; }
  bool CHROMECAST_SUPPORT() override { return true; }

 private:
  CorvaneTVDelegate* engine_;
};

// What the receiver got: the unmasked frames, in order.
struct ReceivedStream {
  std::vector<CMAFFragmentFrame> frames;
  std::string error;
};

// One receiver's "/spiegel?chunked=true" connection, read frame by frame.
class StreamReceiver {
 public:
  explicit StreamReceiver(uint16_t port) : client_(port) {}

  // Sends the request and reads the response head; the error when that fails.
  std::string open() {
    const std::string target =
        CRVNStreamToken::appendedTo("/spiegel?alias=CAST&chunked=true", CRVNStreamToken::screenToken());
    if (!client_.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
      return "cannot send the request";
    const auto head = client_.readResponse();
    return head && head->status == 200 ? std::string() : "no 200 response";
  }
  // The next unmasked frame; none when the stream ended (error empty) or broke.
  std::optional<CMAFFragmentFrame> next(std::string& error) {
    Data bytes;
    auto readUnmasked = [&](size_t n) {
      const std::string raw = client_.readBytes(n);
      for (char c : raw) bytes.push_back(uint8_t(c) ^ CRVNSettings::CMAFFrameMask);
      return raw.size();
    };
    const size_t header = readUnmasked(CMAFFragmentFrame::kHeaderLength);
    if (header != CMAFFragmentFrame::kHeaderLength) {
      error = header == 0 ? "" : "a frame header was cut short";
      return std::nullopt;
    }
    // A stream out of step would have a length read from anywhere, and the
    // read of that much of a live stream would not end.
    if (std::memcmp(bytes.data(), "CORV", 4) != 0) {
      error = "a frame does not begin with \"CORV\"";
      return std::nullopt;
    }
    const size_t length =
        size_t(bytes[4]) | size_t(bytes[5]) << 8 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 24;
    if (readUnmasked(length) != length) {
      error = "a frame was cut short";
      return std::nullopt;
    }
    size_t consumed = 0;
    auto frame = CMAFFragmentFrame::parse(bytes.data(), bytes.size(), consumed);
    if (!frame) error = "not a CORV frame";
    return frame;
  }
  // Frames until `fragments` media fragments came.
  ReceivedStream read(size_t fragments) {
    ReceivedStream received;
    size_t media = 0;
    while (media < fragments) {
      auto frame = next(received.error);
      if (!frame) {
        if (received.error.empty()) received.error = "the stream ended early";
        return received;
      }
      if (frame->fragment.empty()) received.error = "an empty frame";
      if (!(frame->flags & CMAFFragment::kInitializationSegmentFlag)) ++media;
      received.frames.push_back(std::move(*frame));
    }
    return received;
  }

 private:
  test::RawHttpConnection client_;
};

// The status of a GET of the target; 0 when none came.
int getStatusOnPort(uint16_t port, const std::string& target) {
  test::RawHttpConnection client(port);
  if (!client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return 0;
  const auto head = client.readResponse();
  return head ? head->status : 0;
}

// The program's own sessions, with a step of the test run once the capture
// has started: within a start, before the television is given the stream.
class ProbingSessionMaker final : public MirroringSessionMaker {
 public:
  CaptureStartResult startCapture(CaptureEngine& captureEngine) override {
    const CaptureStartResult result = MirroringSessionMaker::startCapture(captureEngine);
    if (onCaptureStarted) onCaptureStarted();
    return result;
  }
  std::function<void()> onCaptureStarted;
};

// A receiver pulling "/spiegel?chunked=true" until it holds the initialization
// segment and `fragments` media fragments.
ReceivedStream pullFrames(uint16_t port, size_t fragments) {
  StreamReceiver receiver(port);
  ReceivedStream received;
  received.error = receiver.open();
  return received.error.empty() ? receiver.read(fragments) : received;
}

// Writes the fragments of the frames one after the other.
void writeFragments(const std::filesystem::path& path, const std::vector<CMAFFragmentFrame>& frames) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& frame : frames)
    out.write(reinterpret_cast<const char*>(frame.fragment.data()), std::streamsize(frame.fragment.size()));
}

// ffprobe's flags of the video packets in the fragments of the frames, one line a packet ("K" for a key frame).
std::string videoPacketFlags(const std::filesystem::path& path, const std::vector<CMAFFragmentFrame>& frames) {
  writeFragments(path, frames);
  int status = -1;
  const std::string flags = test::commandOutput(
      "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + path.string(), &status);
  return status == 0 ? flags : "ffprobe failed";
}

class MirroringEngineEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::standard().set("enableAudio", Value(false));
    previousMain = mainQueuePtr();
    setMainQueue(main);
    ForwardingRegistry::install(registry);
  }
  void TearDown() override {
    if (server) server->stop();
    CRVNStreamHost::install(nullptr);
    // The device selection lives as long as the process: leave it without devices.
    if (previousMain) {
      MirroringEngine::sharedInstance()->setSessionMaker(std::make_shared<MirroringSessionMaker>());
      DMRManager::sharedInstance()->setCurrentDevice(nullptr);
      registry->setDevices({});
      CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(0);
      main->runUntilIdle();
      MirroringDeviceProfile::setCurrent({});
      setMainQueue(previousMain);
    }
  }
  // Runs the main queue on this thread until the condition holds (at most 30 s).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      main->runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Starts mirroring the Xvfb display to a fake Cast device, with the
  // streaming server on 127.0.0.1:`port`, and waits until the device layer
  // plays the stream and the watchdog runs.
  void startMirroringToACastDevice(MirroringEngine& engine, uint16_t& port) {
    engine.setCapturedDisplayID(DisplayList::mainDisplayID());
    auto dmr = DMRManager::sharedInstance();
    ASSERT_TRUE(waitForDeviceLayerStart(*dmr, [this] { main->runUntilIdle(); }));
    CRVNStreamHost::install(std::make_shared<EngineStreamHost>(&engine));
    server = CRVNHTTPServer::create();
    server->setInterface("127.0.0.1");
    port = test::freePortRange(1);
    server->setPortRange(port, port);
    std::error_code error;
    ASSERT_TRUE(server->start(error)) << error.message();

    // A fake Cast device, detected and made current.
    auto cast =
        std::make_shared<TestDevice>("cast-e2e", CRVNRendererType::Chromecast, "CAST", "127.0.0.1", "Test TV");
    registry->setDevices({cast});
    CorvaneTV_DevicesAndMedia::sharedInstance().setDeviceCount(1);
    ASSERT_EQ(dmr->supportedDevices().size(), 1u);
    dmr->setCurrentDevice(cast);

    engine.startMirroring();
    ASSERT_EQ(engine.currentState(), int(MirroringEngineState::starting));
    auto capture = engine.captureEngine();
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->isCapturing());
    ASSERT_TRUE(pumpUntil([&] { return registry->playlists() == 1 && engine.hasActivityCheckTimer(); }));
  }
  // Runs the receiver on a thread while the main queue runs here; false when it did not finish.
  bool runReceiver(const std::function<void()>& receiver) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      receiver();
      done = true;
    });
    const bool finished = pumpUntil([&] { return done.load(); });
    thread.join();
    return finished;
  }
  // The fake Cast receiver's media status, as the Cast sender reports it.
  static void castReports(int64_t playerState, int64_t idleReason) {
    Dict status{{kCastMediaStatusPlayerStateKey, Value(playerState)},
                {kCastMediaStatusIdleReasonKey, Value(idleReason)},
                {kCastMediaStatusStreamPositionKey, Value(0.0)}};
    NotificationCenter::defaultCenter().post(
        Notification(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia,
                     Dict{{CRVNChromecastRendererState, Value(std::move(status))}}));
  }

  test::TempHome home;
  std::shared_ptr<ManualQueue> main = ManualQueue::create();
  std::shared_ptr<DispatchQueue> previousMain;
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<CRVNHTTPServer> server;
};

TEST_F(MirroringEngineEndToEndTest, ADisplayIsMirroredToACastDeviceOverTheStreamingServer) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#2050A0"));

  auto engine = MirroringEngine::sharedInstance();
  registry->reportsStoppedOnStop = false;  // the receiver reports through the Cast sender below
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(startMirroringToACastDevice(*engine, port));
  auto capture = engine->captureEngine();

  ReceivedStream received;
  ASSERT_TRUE(runReceiver([&] { received = pullFrames(port, 3); }));
  ASSERT_TRUE(received.error.empty()) << received.error;
  auto muxer = engine->currentFfmpegMuxer();
  ASSERT_NE(muxer, nullptr);
  EXPECT_TRUE(engine->currentSampleProcessor()->isDeliveringMediaData());

  // The frames unmask and unframe to a stream ffprobe reads.
  ASSERT_FALSE(received.frames.empty());
  EXPECT_TRUE(received.frames.front().flags & CMAFFragment::kInitializationSegmentFlag);
  test::TempDir dir;
  const auto path = dir.path() / "received.mp4";
  writeFragments(path, received.frames);
  int status = -1;
  const std::string probe = test::commandOutput(
      "ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height -of default=nw=1 " +
          path.string(),
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;

  // A receiver that reconnects while its old connection is still open: the new
  // connection starts with the initialization segment and a key frame, and the
  // old one ends cleanly, without empty frames.
  ReceivedStream older, newer;
  size_t olderRest = 0;
  std::string olderEnd = "not ended";
  ASSERT_TRUE(runReceiver([&] {
    StreamReceiver first(port), second(port);
    older.error = first.open();
    if (older.error.empty()) older = first.read(1);
    newer.error = second.open();
    if (newer.error.empty()) newer = second.read(2);
    for (; olderRest < 100; ++olderRest) {
      auto frame = first.next(olderEnd);
      if (!frame) break;
      if (frame->fragment.empty()) older.error = "an empty frame";
    }
  }));
  ASSERT_TRUE(older.error.empty()) << older.error;
  ASSERT_TRUE(newer.error.empty()) << newer.error;
  EXPECT_EQ(olderEnd, "") << "the older connection ends at a frame boundary";
  EXPECT_LT(olderRest, 100u) << "the older connection ends (after what it was sent before)";
  ASSERT_FALSE(newer.frames.empty());
  EXPECT_TRUE(newer.frames.front().flags & CMAFFragment::kInitializationSegmentFlag);
  const std::string keys = videoPacketFlags(dir.path() / "rejoined.mp4", newer.frames);
  EXPECT_EQ(keys.substr(0, 1), "K") << keys;

  // The receiver plays: the engine is mirroring.
  castReports(2, 0);
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::mirroring); }));

  // The stop: the receiver reports its media finished; everything is torn down.
  engine->stopMirroring();
  EXPECT_EQ(engine->currentState(), int(MirroringEngineState::stopping));
  EXPECT_EQ(registry->stops(), 1);
  castReports(1, 2);
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }));
  EXPECT_FALSE(capture->isCapturing());
  EXPECT_EQ(engine->captureEngine(), nullptr);
  EXPECT_EQ(engine->currentSampleProcessor(), nullptr);
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);
  EXPECT_FALSE(engine->hasActivityCheckTimer());
}

// A receiver streams a mirroring; the Stop; the next mirroring starts while
// the first still stops (the television has not confirmed the stop). From the
// Stop on, the first one's URL answers nothing: its stream ends without a
// fragment made after the Stop, and a request under it is refused during the
// next start and once the next mirroring runs, which has a URL of its own.
TEST_F(MirroringEngineEndToEndTest, AStoppedMirroringsURLAnswersNothingFromTheStopOn) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#2050A0"));
  auto engine = MirroringEngine::sharedInstance();
  registry->reportsStoppedOnStop = false;
  auto maker = std::make_shared<ProbingSessionMaker>();
  engine->setSessionMaker(maker);
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(startMirroringToACastDevice(*engine, port));
  const std::string stopped =
      CRVNStreamToken::appendedTo("/spiegel?alias=CAST&chunked=true", CRVNStreamToken::screenToken());

  StreamReceiver streaming(port);
  ReceivedStream first;
  ASSERT_TRUE(runReceiver([&] {
    first.error = streaming.open();
    if (first.error.empty()) first = streaming.read(1);
  }));
  ASSERT_TRUE(first.error.empty()) << first.error;
  const auto muxer = engine->currentFfmpegMuxer();
  ASSERT_NE(muxer, nullptr);
  castReports(2, 0);
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::mirroring); }));

  engine->stopMirroring();
  ASSERT_EQ(engine->currentState(), int(MirroringEngineState::stopping));
  const int64_t madeByTheStop = muxer->fragmentCountForTesting();
  std::vector<CMAFFragmentFrame> afterTheStop;
  std::string end = "not ended";
  ASSERT_TRUE(runReceiver([&] {
    while (afterTheStop.size() < 100) {
      auto frame = streaming.next(end);
      if (!frame) break;
      afterTheStop.push_back(std::move(*frame));
    }
  }));
  EXPECT_EQ(end, "") << "the stream ends at a frame boundary";
  for (const auto& frame : afterTheStop)
    EXPECT_LE(frame.sequenceNumber, uint64_t(madeByTheStop)) << "a fragment made after the Stop";

  int duringTheNextStart = -1;
  maker->onCaptureStarted = [&] { duringTheNextStart = getStatusOnPort(port, stopped); };
  engine->startMirroring();
  maker->onCaptureStarted = nullptr;
  EXPECT_EQ(duringTheNextStart, 404);
  ASSERT_TRUE(pumpUntil([&] { return registry->playlists() == 2 && engine->hasActivityCheckTimer(); }));
  const std::string next =
      CRVNStreamToken::appendedTo("/spiegel?alias=CAST&chunked=true", CRVNStreamToken::screenToken());
  EXPECT_NE(next, stopped);
  EXPECT_EQ(getStatusOnPort(port, stopped), 404);
  ReceivedStream running;
  ASSERT_TRUE(runReceiver([&] { running = pullFrames(port, 1); }));
  EXPECT_TRUE(running.error.empty()) << running.error;

  engine->stopMirroring();
  castReports(1, 2);
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }));
  EXPECT_EQ(getStatusOnPort(port, next), 404);
}

// A receiver that opens the stream again after a hiccup, while fragments
// queued up for nobody: it gets the initialization segment and then a fragment
// cut after it joined that begins with a key frame asked for when it joined,
// not the stale queue and not a wait for the encoder's own key frame.
TEST_F(MirroringEngineEndToEndTest, AReceiverThatOpensTheStreamAgainStartsAtAFreshKeyFrame) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#2050A0"));
  auto engine = MirroringEngine::sharedInstance();
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(startMirroringToACastDevice(*engine, port));

  // The first connection takes a few fragments and breaks off.
  ReceivedStream first;
  ASSERT_TRUE(runReceiver([&] { first = pullFrames(port, 3); }));
  ASSERT_TRUE(first.error.empty()) << first.error;
  auto muxer = engine->currentFfmpegMuxer();
  ASSERT_NE(muxer, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return muxer->queuedFragmentCountForTesting() >= 5; }));

  const int64_t joinedAt = muxer->fragmentCountForTesting();
  ReceivedStream second;
  ASSERT_TRUE(runReceiver([&] { second = pullFrames(port, 2); }));
  ASSERT_TRUE(second.error.empty()) << second.error;
  ASSERT_EQ(second.frames.size(), 3u);
  EXPECT_TRUE(second.frames[0].flags & CMAFFragment::kInitializationSegmentFlag);
  const auto& firstFragment = second.frames[1];
  EXPECT_GT(firstFragment.sequenceNumber, joinedAt) << "a fragment queued before the receiver joined";
  // x264 makes a key frame of its own every 250 frames (over 8 s, 40 fragments).
  EXPECT_LE(firstFragment.sequenceNumber, joinedAt + 15) << "the key frame asked for did not come";
  test::TempDir dir;
  const std::string keys = videoPacketFlags(dir.path() / "joined.mp4", {second.frames[0], firstFragment});
  EXPECT_EQ(keys.substr(0, 1), "K") << keys;

  engine->stopMirroring();
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }));
}

// What a receiver appending the live stream holds: a video and an audio
// track without edit lists, each a run of decode times without a gap or an
// overlap from one fragment to the next, both starting together, video
// starting at a sync sample and every AAC frame a sync sample of 1024
// samples.
TEST_F(MirroringEngineEndToEndTest, TheLiveStreamHoldsBothTracksWithoutAGapFromTheSameStart) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#2050A0"));
  auto engine = MirroringEngine::sharedInstance();
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(startMirroringToACastDevice(*engine, port));
  ReceivedStream received;
  ASSERT_TRUE(runReceiver([&] { received = pullFrames(port, 12); }));
  ASSERT_TRUE(received.error.empty()) << received.error;

  test::FragmentTimeline timeline;
  for (const auto& frame : received.frames) ASSERT_TRUE(timeline.append(frame.fragment));
  const uint32_t video = timeline.trackWithHandler("vide"), audio = timeline.trackWithHandler("soun");
  ASSERT_NE(video, 0u);
  ASSERT_NE(audio, 0u);
  for (const auto& [id, track] : timeline.tracks()) EXPECT_FALSE(track.hasEditList) << "track " << id;
  EXPECT_EQ(timeline.tracks().at(audio).timescale, 44100u);
  ASSERT_EQ(timeline.fragments().size(), 12u);

  std::map<uint32_t, uint64_t> end;  // each track's decode time after its last sample so far
  std::map<uint32_t, double> start;
  size_t audioFrames = 0;
  for (size_t i = 0; i < timeline.fragments().size(); ++i) {
    for (const auto& run : timeline.fragments()[i].runs) {
      SCOPED_TRACE("fragment " + std::to_string(i) + ", track " + std::to_string(run.trackID));
      ASSERT_FALSE(run.samples.empty());
      if (end.count(run.trackID)) {
        EXPECT_EQ(run.decodeTime, end[run.trackID]) << "a gap or an overlap between fragments";
      } else {
        start[run.trackID] = timeline.seconds(run.trackID, run.decodeTime);
      }
      end[run.trackID] = run.decodeTime + run.duration();
      if (run.trackID != audio) continue;
      for (const auto& sample : run.samples) {
        EXPECT_TRUE(sample.isSync());
        // The first frame may stand for the time from the video's start to its own.
        if (audioFrames++ > 0) {
          EXPECT_EQ(sample.duration, 1024u);
        }
      }
    }
  }
  ASSERT_EQ(start.size(), 2u);
  EXPECT_NEAR(start[audio], start[video], 1024.0 / 44100) << "the tracks do not start together";
  const auto* first = timeline.fragments().front().run(video);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->samples.front().isSync()) << "the video does not start with a sync sample";

  engine->stopMirroring();
  ASSERT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }));
}

}  // namespace
}  // namespace crvn::enginetest
