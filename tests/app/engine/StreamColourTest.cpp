// Colours through the whole software road: an Xvfb display with patches of
// known colours, captured and converted by the capture engine, encoded by
// x264, decoded by ffmpeg to RGB as a receiver would, honouring the range and
// matrix the stream signals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/CaptureEngine.h"
#include "app/engine/H264EncoderX264.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/FakeEncoderContext.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

namespace crvn {
namespace {

struct Patch {
  const char* name;
  uint32_t rgb;  // 0xRRGGBB
};

constexpr uint32_t kWidth = 1920, kHeight = 1080, kPatchSize = 160;
// In the top third, away from the cursor in the middle of the screen.
constexpr uint32_t kPatchTop = 80;
// Allowed difference per channel after 4:2:0, x264 and the conversion back.
constexpr int kTolerance = 8;

const Patch kPatches[] = {{"red", 0xFF0000},    {"green", 0x00FF00}, {"blue", 0x0000FF},
                          {"white", 0xFFFFFF},  {"black", 0x000000}, {"grey", 0x808080},
                          {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF},  {"magenta", 0xFF00FF},
                          {"steel", 0x3060C0},  {"skin", 0xE0A080}};

uint32_t patchLeft(size_t index) { return 40 + uint32_t(index) * (kPatchSize + 8); }

class StreamColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::resetForTesting();
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::standard().set("enableAudio", Value(false));
  }
  void TearDown() override {
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::resetForTesting();
    unsetenv("PULSE_SERVER");
  }
  test::TempHome home;
};

TEST_F(StreamColourTest, KnownColoursComeBackFromTheEncodedStream) {
  test::Xvfb xvfb(kWidth, kHeight);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#000000"));
  std::vector<std::unique_ptr<test::TestWindow>> windows;
  for (size_t i = 0; i < std::size(kPatches); ++i) {
    windows.push_back(test::TestWindow::open(int16_t(patchLeft(i)), int16_t(kPatchTop), kPatchSize,
                                             kPatchSize, kPatches[i].rgb));
    ASSERT_TRUE(windows.back());
  }

  // The display captured at its own size for the software encoder.
  VideoSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.framesPerSecond = 30;
  settings.dataRateX264.useCRF = true;
  auto host = std::make_shared<capturetest::FakeCaptureHost>();
  auto processor = std::make_shared<capturetest::FakeSampleProcessor>(settings, true);
  host->processor = processor;
  host->displayID = DisplayList::mainDisplayID();
  auto capture = CaptureEngine::create(host);
  ASSERT_EQ(capture->startCapture(), CaptureStartResult::CaptureRunning);
  ASSERT_TRUE(processor->waitForFrames(3));
  capture->stopCapture();
  VideoFrameRef frame = processor->lastFrame();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, kWidth);
  ASSERT_EQ(frame->height, kHeight);

  auto context = std::make_shared<test::FakeEncoderContext>();
  auto encoder = std::make_shared<H264EncoderX264>(settings, context);
  ASSERT_TRUE(encoder->isOpen());
  for (uint64_t i = 0; i < 3; ++i) encoder->encodeFrameWithPixelBuffer(frame, i * 33333333, i == 0);
  test::TempDir dir;
  const auto stream = dir.path() / "colours.h264";
  {
    std::scoped_lock lock(context->mutex);
    ASSERT_FALSE(context->units.empty());
    std::ofstream out(stream, std::ios::binary);
    for (const auto& unit : context->units)
      out.write(reinterpret_cast<const char*>(unit.data.data()), std::streamsize(unit.data.size()));
  }

  // What the stream says about its colours.
  const std::string probe = test::commandOutput(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=color_range,color_space,color_primaries,color_transfer "
      "-of default=nw=1 " +
      stream.string());
  EXPECT_NE(probe.find("color_range=pc"), std::string::npos) << probe;
  EXPECT_NE(probe.find("color_space=bt709"), std::string::npos) << probe;
  EXPECT_NE(probe.find("color_primaries=bt709"), std::string::npos) << probe;

  // ffmpeg's conversion to RGB follows the stream's range and matrix.
  const auto rgb = dir.path() / "frame.rgb";
  int status = 0;
  test::commandOutput(
      "ffmpeg -v error -y -i " + stream.string() + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + rgb.string(),
      &status);
  ASSERT_EQ(status, 0);
  std::ifstream in(rgb, std::ios::binary);
  const std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 3);
  for (size_t i = 0; i < std::size(kPatches); ++i) {
    const uint32_t x = patchLeft(i) + kPatchSize / 2, y = kPatchTop + kPatchSize / 2;
    const uint8_t* got = pixels.data() + (size_t(y) * kWidth + x) * 3;
    const int want[3] = {int(kPatches[i].rgb >> 16), int(kPatches[i].rgb >> 8 & 0xFF),
                         int(kPatches[i].rgb & 0xFF)};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c], want[c], kTolerance)
          << kPatches[i].name << " channel "
          << "RGB"[c] << ": got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
  }
}

}  // namespace
}  // namespace crvn
