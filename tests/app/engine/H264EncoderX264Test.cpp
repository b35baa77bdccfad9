#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "app/engine/H264EncoderX264.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "platform/video/AnnexB.h"
#include "tests/app/engine/FakeEncoderContext.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {
VideoSettings settings(bool useCRF, uint32_t vbv, uint32_t fps, uint32_t factor, bool intraRefresh = false) {
  VideoSettings s;
  s.width = 640;
  s.height = 360;
  s.framesPerSecond = fps;
  s.dataRateX264.useCRF = useCRF;
  s.dataRateX264.vbvBufferSize = vbv;
  s.dataRateX264.bitrateFactor = factor;
  s.dataRateX264.intraRefresh = intraRefresh;
  return s;
}

struct Encoded {
  std::shared_ptr<test::FakeEncoderContext> context = std::make_shared<test::FakeEncoderContext>();
  std::shared_ptr<H264EncoderX264> encoder;
};

Encoded encode(const VideoSettings& s, int frames, std::function<bool(int)> segment = nullptr) {
  Encoded e;
  e.context->start = 1000000000;
  e.encoder = std::make_shared<H264EncoderX264>(s, e.context);
  for (int i = 0; i < frames; ++i) {
    const uint64_t capture = e.context->start + uint64_t(i) * 1000000000ull / s.framesPerSecond;
    e.encoder->encodeFrameWithPixelBuffer(test::syntheticFrame(s.width, s.height, i), capture,
                                          segment ? segment(i) : i == 0);
  }
  return e;
}
}  // namespace

TEST(H264EncoderX264Test, AverageBitRateTableFollowsTheSettings) {
  struct Row {
    uint32_t vbv, fps, factor;
    int bitrate;
  } rows[] = {{200, 30, 2, 12000}, {200, 30, 1, 6000}, {300, 30, 1, 9000}, {300, 25, 2, 15000}};
  for (const auto& row : rows) {
    H264EncoderX264 encoder(settings(false, row.vbv, row.fps, row.factor), {});
    const auto& p = encoder.parametersForTesting();
    EXPECT_TRUE(encoder.isOpen());
    EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
    EXPECT_EQ(p.rc.i_bitrate, row.bitrate);
    EXPECT_EQ(p.rc.i_vbv_max_bitrate, row.bitrate);
    EXPECT_EQ(p.rc.i_vbv_buffer_size, int(row.vbv));
    EXPECT_EQ(p.rc.b_filler, 1);
  }
}

TEST(H264EncoderX264Test, ConstantRateFactorHasACeilingAndNoVBV) {
  H264EncoderX264 encoder(settings(true, 0, 30, 0), {});
  const auto& p = encoder.parametersForTesting();
  EXPECT_EQ(p.rc.i_rc_method, X264_RC_CRF);
  EXPECT_FLOAT_EQ(p.rc.f_rf_constant, 28.0f);
  EXPECT_FLOAT_EQ(p.rc.f_rf_constant_max, 35.0f);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 0);
}

TEST(H264EncoderX264Test, PresetTuneAndStreamShape) {
  H264EncoderX264 encoder(settings(true, 0, 30, 0, true), {});
  const auto& p = encoder.parametersForTesting();
  EXPECT_EQ(p.i_bframe, 0);
  EXPECT_EQ(p.b_cabac, 0);
  EXPECT_EQ(p.b_aud, 1);
  EXPECT_EQ(p.b_repeat_headers, 1);
  EXPECT_EQ(p.b_intra_refresh, 1);
  EXPECT_EQ(p.i_csp, X264_CSP_NV12);
  EXPECT_EQ(p.i_fps_num, 30);
  EXPECT_EQ(p.i_log_level, -1);
}

TEST(H264EncoderX264Test, SamsungTVRunsAtTenFramesPerSecondWhateverTheSettings) {
  MirroringDeviceProfile::setCurrent({"SamsungTV", false, false});
  H264EncoderX264 encoder(settings(true, 0, 30, 0), {});
  EXPECT_EQ(encoder.parametersForTesting().i_fps_num, 10);
  MirroringDeviceProfile::setCurrent({});
}

TEST(H264EncoderX264Test, SegmentFlagWithoutMuxerGivesAKeyFrameRoutedToMPEG2TS) {
  auto e = encode(settings(true, 0, 30, 0), 12, [](int i) { return i == 0 || i == 10; });
  ASSERT_EQ(e.context->units.size(), 12u);
  const auto& tenth = e.context->units[10];
  EXPECT_TRUE(tenth.isNewHLSSegment);
  bool hasIDR = false;
  for (auto nal : annexBNalUnits(tenth.data)) hasIDR |= nalUnitType(nal) == 5;
  EXPECT_TRUE(hasIDR);
  EXPECT_EQ(e.context->units[1].pts, 1000000000ull / 30);
  EXPECT_EQ(e.context->units[1].captureTime, e.context->start + 1000000000ull / 30);
}

TEST(H264EncoderX264Test, CMAFFrameAfterTheMuxerAskedForAKeyFrame) {
  test::TempHome home;
  auto context = std::make_shared<test::FakeEncoderContext>();
  // With an audio track that gets no data the muxer writes no header, which
  // would ask for a key frame anew on its own queue while the test looks.
  context->muxer = FFmpegMuxer::create(settings(true, 0, 30, 0), false, 200, 150, true);
  H264EncoderX264 encoder(settings(true, 0, 30, 0), context);
  context->muxer->setForceKeyFrameOnce(true);
  encoder.encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, 0), 1, false);
  EXPECT_FALSE(context->muxer->forceKeyFrameOnce());
  EXPECT_TRUE(context->units.empty());
}

TEST(H264EncoderX264Test, AfterStopOperationFramesProduceNoOutput) {
  auto context = std::make_shared<test::FakeEncoderContext>();
  H264EncoderX264 encoder(settings(true, 0, 30, 0), context);
  encoder.stopOperation();
  encoder.encodeFrameWithPixelBuffer(test::syntheticFrame(640, 360, 0), 1, true);
  EXPECT_TRUE(context->units.empty());
}

TEST(H264EncoderX264Test, FrameOfAnotherSizeIsRefused) {
  auto context = std::make_shared<test::FakeEncoderContext>();
  H264EncoderX264 encoder(settings(true, 0, 30, 0), context);
  encoder.encodeFrameWithPixelBuffer(test::syntheticFrame(320, 180, 0), 1, true);
  EXPECT_TRUE(context->units.empty());
}

// The stream as ffmpeg's header tracer sees it: an access-unit delimiter in
// every access unit, SPS and PPS before every IDR, CAVLC, no B-frames.
TEST(H264EncoderX264Test, StreamHasDelimitersAndParameterSetsBeforeEveryIDR) {
  auto e = encode(settings(false, 200, 30, 1), 45, [](int i) { return i % 15 == 0; });
  test::TempDir dir;
  const auto path = dir.path() / "out.h264";
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& unit : e.context->units) out.write(reinterpret_cast<const char*>(unit.data.data()), unit.size());
  }
  int status = 0;
  const std::string trace = test::commandOutput(
      "ffmpeg -hide_banner -i " + path.string() + " -c copy -bsf:v trace_headers -f null - 2>&1",
      &status);
  ASSERT_EQ(status, 0) << trace;
  // Walk the NAL unit headers in order.
  std::regex nal(R"(nal_unit_type\s+\d+ = (\d+))");
  std::vector<int> types;
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), nal); it != std::sregex_iterator(); ++it)
    types.push_back(std::stoi((*it)[1]));
  ASSERT_FALSE(types.empty());
  int delimiters = 0, idrs = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] == 9) ++delimiters;
    if (types[i] == 5 && (i == 0 || types[i - 1] != 5)) {
      ++idrs;
      ASSERT_GE(i, 3u);
      // AUD, SPS, PPS (x264 may add an SEI on the first one) precede the IDR slice.
      size_t j = i;
      while (j > 0 && types[j - 1] == 6) --j;
      EXPECT_EQ(types[j - 1], 8);
      EXPECT_EQ(types[j - 2], 7);
      EXPECT_EQ(types[j - 3], 9);
    }
  }
  EXPECT_EQ(delimiters, 45);
  EXPECT_EQ(idrs, 3);
  EXPECT_TRUE(std::regex_search(trace, std::regex(R"(entropy_coding_mode_flag\s+0 = 0)"))) << "CAVLC expected";
  const std::string probe = test::commandOutput("ffprobe -v error -show_streams -select_streams v " + path.string());
  EXPECT_NE(probe.find("has_b_frames=0"), std::string::npos);
  EXPECT_NE(probe.find("profile=Constrained Baseline"), std::string::npos) << probe;
}
