#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/H264EncoderX264.h"
#include "tests/app/engine/FakeEncoderContext.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
constexpr uint64_t kStart = 5000000000ull;

VideoSettings castSettings() {
  VideoSettings s;
  s.width = 640;
  s.height = 360;
  s.framesPerSecond = 30;
  s.dataRateX264.useCRF = true;
  return s;
}

// Encodes `seconds` of synthetic video (and, optionally, a tone) into a muxer
// with the Cast device's fragment durations, pulling records the way the
// streaming server does: whenever one is ready.
struct MuxRun {
  explicit MuxRun(bool withAudio, double seconds, bool pull = true) {
    const VideoSettings settings = castSettings();
    context->start = kStart;
    context->muxer = FFmpegMuxer::create(settings, false, 200, 150, withAudio);
    encoder = std::make_shared<H264EncoderX264>(settings, context);
    const int frames = int(std::lround(seconds * 30));
    const auto audio = withAudio ? test::adtsToneFrames(size_t(seconds * 44100 / 1024)) : decltype(test::adtsToneFrames(0)){};
    size_t a = 0;
    for (int i = 0; i < frames; ++i) {
      const uint64_t pts = uint64_t(i) * 1000000000ull / 30;
      while (a < audio.size() && a * 1024 * 1000000000ull / 44100 <= pts) {
        const uint64_t apts = a * 1024 * 1000000000ull / 44100;
        context->muxer->pushAudioDataChunk(audio[a], kStart + apts, apts, {});
        ++a;
      }
      encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), kStart + pts, false);
      context->muxer->waitUntilMuxed();
      maxQueued = std::max(maxQueued, context->muxer->queuedFragmentCountForTesting());
      if (pull) drain();
    }
  }
  void drain() {
    while (context->muxer->queuedFragmentCountForTesting() > 0) pullOne();
  }
  void pullOne() {
    context->muxer->returnFragmentsWithBlock(
        [this](std::vector<uint8_t> data, int64_t startCTS, int64_t duration, int64_t sequenceNumber, int64_t flags) {
          records.push_back(CMAFFragment{std::move(data), startCTS, duration, sequenceNumber, flags});
        });
  }
  std::string writeConcatenation(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data.data()), r.data.size());
    return path.string();
  }

  // More video frames, numbered on from `first`.
  void encodeVideo(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), kStart + uint64_t(i) * 1000000000ull / 30,
                                          false);
      context->muxer->waitUntilMuxed();
    }
  }

  // The muxer's timers (its key-frame safety check) run on a clock that the
  // run never advances: on real time, a slow run would get key frames forced
  // wherever it happened to be after 1.6 s.
  test::FakeMainLoop loop;
  std::shared_ptr<test::FakeEncoderContext> context = std::make_shared<test::FakeEncoderContext>();
  std::shared_ptr<H264EncoderX264> encoder;
  std::vector<CMAFFragment> records;
  size_t maxQueued = 0;
};

std::map<std::string, std::string> probeStream(const std::string& path, const char* kind) {
  const std::string text = test::commandOutput(std::string("ffprobe -v error -count_packets -select_streams ") + kind +
                                               " -show_entries stream=codec_name,avg_frame_rate,r_frame_rate,"
                                               "nb_read_packets,duration,profile,sample_rate,channels "
                                               "-show_entries format=format_name,duration -of default=nw=1 " +
                                               path);
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

double rate(const std::string& fraction) {
  auto slash = fraction.find('/');
  if (slash == std::string::npos) return 0;
  const double den = std::stod(fraction.substr(slash + 1));
  return den ? std::stod(fraction.substr(0, slash)) / den : 0;
}

struct ProbedPacket {
  int64_t pos;
  double dts;
  bool key;
};

std::vector<ProbedPacket> probePackets(const std::string& path, const char* kind) {
  const std::string text = test::commandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                                               " -show_entries packet=pos,dts_time,flags -of csv=p=0 " + path);
  std::vector<ProbedPacket> packets;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string dts, pos, flags;
    std::getline(fields, dts, ',');
    std::getline(fields, pos, ',');
    std::getline(fields, flags, ',');
    if (dts.empty() || pos.empty()) continue;
    packets.push_back({std::stoll(pos), std::stod(dts), flags.find('K') != std::string::npos});
  }
  return packets;
}
}  // namespace

TEST(FFmpegMuxerTest, TenSecondsOfVideoAndAudioMakeAFragmentedMP4) {
  test::TempHome home;
  MuxRun run(true, 10);
  ASSERT_GE(run.records.size(), 40u);
  const auto& first = run.records.front();
  EXPECT_EQ(first.flags & CMAFFragment::kInitializationSegmentFlag, CMAFFragment::kInitializationSegmentFlag);
  ASSERT_GE(first.data.size(), 8u);
  EXPECT_EQ(std::string(first.data.begin() + 4, first.data.begin() + 8), "ftyp");
  for (size_t i = 1; i < run.records.size(); ++i)
    EXPECT_EQ(run.records[i].flags & CMAFFragment::kInitializationSegmentFlag, 0) << i;
  EXPECT_LE(run.maxQueued, FFmpegMuxer::kMaxQueuedFragments);

  test::TempDir dir;
  const auto path = run.writeConcatenation(dir.path() / "stream.mp4");
  auto video = probeStream(path, "v");
  EXPECT_NE(video["format_name"].find("mp4"), std::string::npos);
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_NEAR(rate(video["avg_frame_rate"]), 30.0, 0.5) << video["avg_frame_rate"];
  auto audio = probeStream(path, "a");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "44100");
  EXPECT_EQ(audio["channels"], "2");
  const double seconds = std::stod(audio["duration"]);
  EXPECT_NEAR(std::stod(audio["nb_read_packets"]) / seconds, 43.07, 1.0);
  const std::string all(reinterpret_cast<const char*>(run.records[0].data.data()), run.records[0].data.size());
  EXPECT_NE(all.find("mvex"), std::string::npos) << "a fragmented movie header";
  const auto packets = probePackets(path, "v");
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets.front().key);
  EXPECT_EQ(probePackets(path, "a").size(), size_t(std::stoi(audio["nb_read_packets"])));
}

// startCTS, duration and sequenceNumber read from the bytes agree with what
// ffprobe finds in each record, and the fragments last what the Cast
// settings ask for.
TEST(FFmpegMuxerTest, RecordFieldsMatchTheFragmentsTheyHold) {
  test::TempHome home;
  MuxRun run(false, 4);
  ASSERT_GE(run.records.size(), 10u);
  test::TempDir dir;
  const auto path = run.writeConcatenation(dir.path() / "video.mp4");
  const auto packets = probePackets(path, "v");
  FragmentedMp4Reader reader(1);
  for (const auto& r : run.records) reader.append(r.data);
  EXPECT_EQ(reader.trackSampleCount(), int64_t(packets.size()));
  int64_t offset = int64_t(run.records[0].data.size());
  for (size_t i = 1; i < run.records.size(); ++i) {
    const auto& r = run.records[i];
    const int64_t end = offset + int64_t(r.data.size());
    const auto firstInRecord = std::find_if(packets.begin(), packets.end(),
                                            [&](const ProbedPacket& p) { return p.pos >= offset && p.pos < end; });
    ASSERT_NE(firstInRecord, packets.end()) << i;
    EXPECT_EQ(r.startCTS, std::llround(firstInRecord->dts * 1e6)) << i;
    EXPECT_EQ(r.sequenceNumber, int64_t(i)) << i;
    if (i + 1 < run.records.size()) {
      const int64_t duration = r.duration - r.startCTS;
      EXPECT_GE(duration, 150000) << i;
      EXPECT_LE(duration, 200000 + 33334) << i;
    }
    offset = end;
  }
}

// The mp4 muxer starts the video timeline at the first frame written; the
// muxer reports that frame's presentation time, which turns the records'
// decode times back into presentation (and so capture) times.
TEST(FFmpegMuxerTest, ReportsWhereTheVideoTimelineStarts) {
  test::TempHome home;
  auto context = std::make_shared<test::FakeEncoderContext>();
  context->start = kStart;
  context->muxer = FFmpegMuxer::create(castSettings(), false, 200, 150, false);
  EXPECT_EQ(context->muxer->videoTimelineOriginNSec(), 0u);
  auto encoder = std::make_shared<H264EncoderX264>(castSettings(), context);
  constexpr uint64_t kFirst = 400000000;  // the first frame reaches the muxer 0.4 s into the stream
  std::vector<CMAFFragment> records;
  for (int i = 0; i < 30; ++i) {
    const uint64_t pts = kFirst + uint64_t(i) * 1000000000ull / 30;
    encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), kStart + pts, false);
    context->muxer->waitUntilMuxed();
    while (context->muxer->queuedFragmentCountForTesting() > 0)
      context->muxer->returnFragmentsWithBlock(
          [&](std::vector<uint8_t> data, int64_t startCTS, int64_t duration, int64_t sequenceNumber, int64_t flags) {
            records.push_back(CMAFFragment{std::move(data), startCTS, duration, sequenceNumber, flags});
          });
  }
  EXPECT_EQ(context->muxer->videoTimelineOriginNSec(), kFirst);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[1].startCTS, 0);  // the first media record
  // Every record starts on a frame: origin + startCTS is a frame's presentation time.
  for (size_t i = 1; i < records.size(); ++i) {
    const uint64_t pts = kFirst + uint64_t(records[i].startCTS) * 1000;
    const double frames = double(pts - kFirst) * 30 / 1e9;
    EXPECT_NEAR(frames, std::round(frames), 0.001) << i;
  }
}

TEST(FFmpegMuxerTest, WithoutAPullerTheOldestRecordsArePushedOut) {
  test::TempHome home;
  MuxRun run(false, 10, false);
  EXPECT_EQ(run.context->muxer->queuedFragmentCountForTesting(), FFmpegMuxer::kMaxQueuedFragments);
  EXPECT_LE(run.maxQueued, FFmpegMuxer::kMaxQueuedFragments);
  run.pullOne();
  ASSERT_EQ(run.records.size(), 1u);
  // The initialization record went first; a late puller gets the oldest fragment still queued.
  EXPECT_EQ(run.records[0].flags & CMAFFragment::kInitializationSegmentFlag, 0);
  EXPECT_EQ(run.records[0].sequenceNumber,
            run.context->muxer->fragmentCountForTesting() - int64_t(FFmpegMuxer::kMaxQueuedFragments) + 1);
}

TEST(FFmpegMuxerTest, AWaitingPullIsAnsweredByTheNextRecordAndASecondPullReplacesIt) {
  test::TempHome home;
  auto context = std::make_shared<test::FakeEncoderContext>();
  context->muxer = FFmpegMuxer::create(castSettings(), false, 200, 150, false);
  std::vector<int64_t> firstFlags, secondFlags;
  int firstCalls = 0;
  context->muxer->returnFragmentsWithBlock([&](std::vector<uint8_t>, int64_t, int64_t, int64_t, int64_t flags) {
    ++firstCalls;
    firstFlags.push_back(flags);
  });
  std::thread::id answeredOn;
  context->muxer->returnFragmentsWithBlock([&](std::vector<uint8_t> data, int64_t, int64_t, int64_t, int64_t flags) {
    answeredOn = std::this_thread::get_id();
    EXPECT_FALSE(data.empty());
    secondFlags.push_back(flags);
  });
  H264EncoderX264 encoder(castSettings(), context);
  for (int i = 0; i < 3; ++i)
    encoder.encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), uint64_t(i) * 33333333, false);
  context->muxer->waitUntilMuxed();
  context->muxer->finilizeFile();
  EXPECT_EQ(firstCalls, 0) << "a replaced pull is never answered";
  ASSERT_EQ(secondFlags.size(), 1u);
  EXPECT_EQ(secondFlags[0] & CMAFFragment::kInitializationSegmentFlag, CMAFFragment::kInitializationSegmentFlag);
  EXPECT_NE(answeredOn, std::this_thread::get_id());
}

// The records a consumer pulled decode from their first video packet, a key
// frame; the number of key frames among their packets.
size_t expectDecodableFromAKeyFrame(const std::vector<CMAFFragment>& records) {
  if (records.empty()) {
    ADD_FAILURE() << "no records";
    return 0;
  }
  EXPECT_TRUE(records[0].flags & CMAFFragment::kInitializationSegmentFlag);
  test::TempDir dir;
  const auto path = dir.path() / "joined.mp4";
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : records) out.write(reinterpret_cast<const char*>(r.data.data()), r.data.size());
  }
  const auto packets = probePackets(path.string(), "v");
  if (packets.empty()) {
    ADD_FAILURE() << "no video packets";
    return 0;
  }
  EXPECT_TRUE(packets.front().key);
  return size_t(std::count_if(packets.begin(), packets.end(), [](const ProbedPacket& p) { return p.key; }));
}

// A consumer that joins gets the initialization record and then, from the
// fragments cut after it joined, the first that begins with a key frame: the
// one it asked the encoder for, which begins a fragment wherever in a fragment
// it came. Nothing queued before it joined is handed out.
TEST(FFmpegMuxerTest, ANewStreamStartsAtAKeyFrameAskedForWhenItJoined) {
  struct Row {
    const char* what;
    int frames;  // before the consumer joins
    bool pull;
  } rows[] = {
      {"no consumer before, the queue full", 300, false},
      {"an earlier consumer took every record", 90, true},
      {"the stream's only key frame 8 s back", 240, true},
      // A fragment lasts 6 frames; the key frame comes N frames into one.
      {"the key frame comes 1 frame into a fragment", 61, true},
      {"the key frame comes 2 frames into a fragment", 62, true},
      {"the key frame comes 3 frames into a fragment", 63, true},
      {"the key frame comes 4 frames into a fragment", 64, true},
      {"the key frame comes 5 frames into a fragment", 65, true},
      {"the key frame comes 6 frames into a fragment", 66, true},
  };
  test::TempHome home;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MuxRun run(false, row.frames / 30.0, row.pull);
    auto& muxer = *run.context->muxer;
    muxer.setForceKeyFrameOnce(false);
    run.records.clear();
    const int64_t joinedAt = muxer.fragmentCountForTesting();
    muxer.startNewStream();
    EXPECT_TRUE(muxer.forceKeyFrameOnce());
    run.drain();
    ASSERT_EQ(run.records.size(), 1u) << "the initialization record alone";
    EXPECT_TRUE(run.records[0].flags & CMAFFragment::kInitializationSegmentFlag);
    run.encodeVideo(row.frames, 20);
    run.drain();
    ASSERT_GE(run.records.size(), 2u);
    EXPECT_GT(run.records[1].sequenceNumber, joinedAt) << "cut after the consumer joined";
    // The fragment the key frame interrupts is dropped; the key frame's own follows.
    EXPECT_LE(run.records[1].sequenceNumber, joinedAt + 2);
    EXPECT_GE(expectDecodableFromAKeyFrame(run.records), 1u);
  }
}

// A muxer and an x264 encoder feeding it, on a fake clock.
class FFmpegMuxerOnAClockTest : public ::testing::Test {
 protected:
  void start(bool delayed, bool withAudio) {
    context->start = now;
    context->muxer = FFmpegMuxer::create(castSettings(), delayed, 200, 150, withAudio);
    encoder = std::make_unique<H264EncoderX264>(castSettings(), context);
  }

  test::TempHome home;
  test::FakeMainLoop loop;
  const uint64_t now = uint64_t(loop.clock().now().count());
  std::shared_ptr<test::FakeEncoderContext> context = std::make_shared<test::FakeEncoderContext>();
  std::unique_ptr<H264EncoderX264> encoder;
};

TEST_F(FFmpegMuxerOnAClockTest, TheHardwarePathAsksForAKeyFrameWhenNoneCameForOneAndAHalfSeconds) {
  start(false, false);
  auto& muxer = *context->muxer;
  int frame = 0;
  auto encode = [&](bool keyFrame) {
    muxer.setForceKeyFrameOnce(keyFrame);  // the encoder takes the request with the frame
    encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, frame), now + uint64_t(frame) * 33333333,
                                        false);
    ++frame;
    muxer.waitUntilMuxed();
    muxer.setForceKeyFrameOnce(false);
  };
  encode(true);
  for (int i = 0; i < 10; ++i) encode(false);
  loop.advance(std::chrono::seconds(1));
  encode(true);  // the next key frame, a second later
  loop.advance(std::chrono::milliseconds(600));
  muxer.waitUntilMuxed();
  EXPECT_FALSE(muxer.forceKeyFrameOnce()) << "the first check finds a key frame 0.6 s old";
  loop.advance(std::chrono::milliseconds(1000));
  muxer.waitUntilMuxed();
  EXPECT_TRUE(muxer.forceKeyFrameOnce()) << "the second check finds none for 1.6 s";
}

TEST(FFmpegMuxerTest, AudioBeforeTheFirstKeyFrameIsDroppedAndVideoStartsWithAKeyFrame) {
  test::TempHome home;
  auto context = std::make_shared<test::FakeEncoderContext>();
  context->muxer = FFmpegMuxer::create(castSettings(), false, 200, 150, true);
  const auto audio = test::adtsToneFrames(60);
  for (size_t a = 0; a < 20; ++a) context->muxer->pushAudioDataChunk(audio[a], a * 23219954, a * 23219954, {});
  context->muxer->waitUntilMuxed();
  EXPECT_EQ(context->muxer->fragmentCountForTesting(), 0);
  H264EncoderX264 encoder(castSettings(), context);
  size_t a = 20;
  std::vector<CMAFFragment> records;
  for (int i = 0; i < 30; ++i) {
    const uint64_t pts = 464399080 + uint64_t(i) * 33333333;
    while (a < audio.size() && a * 23219954 <= pts) {
      context->muxer->pushAudioDataChunk(audio[a], a * 23219954, a * 23219954, {});
      ++a;
    }
    // Not a key frame by request: the muxer asks for one when its header is written.
    encoder.encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), pts, false);
  }
  context->muxer->waitUntilMuxed();
  while (context->muxer->queuedFragmentCountForTesting() > 0)
    context->muxer->returnFragmentsWithBlock([&](std::vector<uint8_t> d, int64_t s, int64_t du, int64_t n, int64_t f) {
      records.push_back({std::move(d), s, du, n, f});
    });
  test::TempDir dir;
  {
    std::ofstream out(dir.path() / "a.mp4", std::ios::binary);
    for (auto& r : records) out.write(reinterpret_cast<const char*>(r.data.data()), r.data.size());
  }
  const auto video = probePackets((dir.path() / "a.mp4").string(), "v");
  const auto sound = probePackets((dir.path() / "a.mp4").string(), "a");
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(sound.empty());
  EXPECT_TRUE(video.front().key);
  EXPECT_GE(sound.front().dts + 0.001, video.front().dts);
}

TEST_F(FFmpegMuxerOnAClockTest, DelayedModeMuxesNoVideoWhileNoAudioArrives) {
  start(true, true);
  for (int i = 0; i < 30; ++i)
    encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), now + uint64_t(i) * 33333333, false);
  loop.advance(std::chrono::seconds(2));
  context->muxer->waitUntilMuxed();
  EXPECT_EQ(context->muxer->queuedFragmentCountForTesting(), 0u);
  // The first audio chunk drains what is older than half a second.
  const auto audio = test::adtsToneFrames(2);
  context->muxer->pushAudioDataChunk(audio[0], now, 0, {});
  context->muxer->waitUntilMuxed();
  EXPECT_GE(context->muxer->queuedFragmentCountForTesting(), 1u);
}

// A receiver that plays near the live edge needs each fragment the same time
// after its media: frames leave the delay when they are due, not when the
// next audio chunk happens to come.
TEST_F(FFmpegMuxerOnAClockTest, DelayedModeCutsEachFragmentWhenItsLastFrameIsDue) {
  start(true, true);
  // About a second of media, all handed over at once, before any of it is due.
  const auto audio = test::adtsToneFrames(44);
  for (size_t a = 0; a < audio.size(); ++a) {
    const uint64_t apts = a * 1024 * 1000000000ull / 44100;
    context->muxer->pushAudioDataChunk(audio[a], now + apts, apts, {});
  }
  constexpr uint64_t kFrame = 33333333, kVideoStart = 10000000;
  for (int i = 0; i < 30; ++i)
    encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, i), now + kVideoStart + uint64_t(i) * kFrame,
                                        false);
  context->muxer->waitUntilMuxed();
  // Steps of 10 ms, each waited for, so that every drain sees its own time.
  const auto fragmentsAt = [&](std::chrono::milliseconds t) {
    while (loop.clock().now() - Duration(int64_t(now)) < t) {
      loop.advance(std::chrono::milliseconds(10));
      context->muxer->waitUntilMuxed();
    }
    return context->muxer->fragmentCountForTesting();
  };
  // Nothing more is pushed: each fragment comes out when the clock reaches the
  // time its media is due. The first ends with the eighth frame (240 ms).
  EXPECT_EQ(fragmentsAt(std::chrono::milliseconds(730)), 0);
  EXPECT_EQ(fragmentsAt(std::chrono::milliseconds(750)), 1);
  EXPECT_EQ(fragmentsAt(std::chrono::milliseconds(1400)), 4);
}

TEST(FFmpegMuxerTest, AudioSpecificConfigFromTheDescriptorOrTheADTSHeader) {
  // ES_Descriptor(3) > DecoderConfigDescriptor(4) > DecoderSpecificInfo(5) = 12 10.
  const std::vector<uint8_t> esds = {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x12, 0x10};
  EXPECT_EQ(copyESDSDecoderSpecificInfo(esds), (std::vector<uint8_t>{0x12, 0x10}));
  const std::vector<uint8_t> extended = {0x03, 0x80, 0x80, 0x19, 0x00, 0x00, 0x00, 0x04, 0x80, 0x11, 0x40, 0x15,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x80, 0x02, 0x12, 0x10};
  EXPECT_EQ(copyESDSDecoderSpecificInfo(extended), (std::vector<uint8_t>{0x12, 0x10}));
  EXPECT_TRUE(copyESDSDecoderSpecificInfo(std::vector<uint8_t>{0x03, 0x05, 0, 0, 0, 0x06}).empty());
  EXPECT_TRUE(copyESDSDecoderSpecificInfo(std::vector<uint8_t>{}).empty());
  const auto adts = test::adtsToneFrames(1);
  ASSERT_EQ(adts.size(), 1u);
  EXPECT_EQ(audioSpecificConfigFromADTS(adts[0]), (std::vector<uint8_t>{0x12, 0x10}));
}
