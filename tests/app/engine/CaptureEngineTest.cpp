#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/CaptureEngine.h"
#include "app/engine/MirroringErrorCode.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NV12Colour.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

namespace crvn {
namespace {

using capturetest::FakeCaptureHost;
using capturetest::FakeSampleProcessor;

class CaptureEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturetest::useSourceResources();
    // No sound server: the system sound is off.
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::resetForTesting();
    AudioDriverManager::resetSharedInstanceForTesting();
  }
  void TearDown() override {
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::resetForTesting();
    unsetenv("PULSE_SERVER");
  }
  // A host whose source is the window the user picked, with a 1280 x 720 stream.
  static std::shared_ptr<FakeCaptureHost> hostPicking(int64_t window) {
    auto host = std::make_shared<FakeCaptureHost>();
    host->processor = std::make_shared<FakeSampleProcessor>(settings(1280, 720));
    host->pick(WindowList::window(window).value_or(WindowInfo{}));
    return host;
  }
  static VideoSettings settings(uint32_t width, uint32_t height) {
    VideoSettings s;
    s.width = width;
    s.height = height;
    s.framesPerSecond = 30;
    return s;
  }
  test::TempHome home;
};

TEST_F(CaptureEngineTest, FrameSizeFollowsTheTargetAndTheScreenAspect) {
  struct Case {
    uint32_t screenWidth, screenHeight;
    int64_t streamHeight;
    bool fillTvScreen, x264;
    double width, height;
  };
  const Case cases[] = {
      {1440, 900, 0, false, false, 1728, 1080},     {1440, 900, 1080, true, false, 1920, 1080},
      {1440, 900, 720, false, false, 1152, 720},    {1440, 900, 2160, false, false, 3456, 2160},
      {1440, 900, 2160, false, true, 1920, 1080},   {1440, 900, 1080, false, true, 1920, 1080},
      {1440, 900, 720, false, true, 1280, 720},     {1920, 1080, 1080, false, false, 1920, 1080},
      {1280, 1024, 1080, false, false, 1350, 1080}, {2560, 1080, 1080, false, false, 1920, 810},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenWidth << "x" << c.screenHeight << " target " << c.streamHeight
                                    << " fill " << c.fillTvScreen << " x264 " << c.x264);
    test::Xvfb xvfb(c.screenWidth, c.screenHeight);
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    UserDefaults::standard().set("videoStreamHeight", Value(c.streamHeight));
    UserDefaults::standard().set("fillTvScreen", Value(c.fillTvScreen));
    const FrameSize size = CaptureEngine::rawFrameResolutionForDisplay(DisplayList::mainDisplayID(), c.x264);
    EXPECT_NEAR(size.first, c.width, 0.01);
    EXPECT_NEAR(size.second, c.height, 0.01);
  }
}

TEST_F(CaptureEngineTest, LargestStreamHeightOfADisplay) {
  struct Case {
    uint32_t width, height;
    const char* xftDpi;
    uint32_t expected;
  };
  const Case cases[] = {
      {1440, 900, nullptr, 1080}, {1280, 800, nullptr, 720}, {1281, 801, nullptr, 1080},
      {1280, 1024, nullptr, 720}, {1440, 900, "192", 2160},  {1440, 900, "96", 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " dpi " << (c.xftDpi ? c.xftDpi : "-"));
    test::Xvfb xvfb(c.width, c.height);
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    if (c.xftDpi) {
      ASSERT_EQ(test::runCommand({"xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                                  std::string("Xft.dpi:\t") + c.xftDpi + "\n"}),
                0);
    }
    EXPECT_EQ(CaptureEngine::maxCaptureResolutionForDisplay(DisplayList::mainDisplayID()), c.expected);
  }
  // An unknown display: not Retina, size unknown, assumed good for 1080p.
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running());
  EXPECT_EQ(CaptureEngine::maxCaptureResolutionForDisplay(DisplayList::mainDisplayID() + 99), 1080u);
  EXPECT_EQ(CaptureEngine::nativeDeviceResolutionForDisplay(DisplayList::mainDisplayID() + 99), FrameSize(0, 0));
  EXPECT_EQ(CaptureEngine::nativeDeviceResolutionForDisplay(DisplayList::mainDisplayID()), FrameSize(800, 600));
}

TEST_F(CaptureEngineTest, ModelCheckExcludesOldMacs) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"MacBookPro8,1", true}, {"MacBookPro7,1", false}, {"iMac10,1", false},  {"iMac11,2", true},
      {"MacBook8,1", false},   {"MacBook8,2", true},     {"macmini4,1", false}, {"MacBookAir4,1", true},
      {"Standard PC (Q35 + ICH9, 2009)", true},          {std::nullopt, true},
  };
  for (const auto& [model, suitable] : cases)
    EXPECT_EQ(CaptureEngine::isModelSuitableFor1080pStream(model), suitable) << model.value_or("unreadable");
  const bool once = CaptureEngine::isHardwareSuitableFor1080pStream();
  EXPECT_EQ(CaptureEngine::isHardwareSuitableFor1080pStream(), once);
}

TEST_F(CaptureEngineTest, DisplayCaptureDeliversFramesOfTheRootColourAtTheStreamSize) {
  test::Xvfb xvfb(1440, 900);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#3060C0"));
  UserDefaults::standard().set("enableAudio", Value(false));
  auto host = std::make_shared<FakeCaptureHost>();
  auto processor = std::make_shared<FakeSampleProcessor>(settings(1920, 1080));
  host->processor = processor;
  host->displayID = DisplayList::mainDisplayID();
  auto engine = CaptureEngine::create(host);
  ASSERT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
  EXPECT_TRUE(engine->isCapturing());
  ASSERT_TRUE(processor->waitForFrames(3));
  auto frame = processor->lastFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1728u);
  EXPECT_EQ(frame->height, 1080u);
  const auto want = test::expectedNV12(0x30, 0x60, 0xC0);
  // Away from the cursor in the middle of the screen.
  for (auto [x, y] : {std::pair{10u, 10u}, {1700u, 20u}, {30u, 1060u}, {1700u, 1060u}, {400u, 300u}}) {
    const auto got = test::sampleNV12(*frame, x, y);
    EXPECT_TRUE(test::closeTo(got, want)) << x << "," << y << ": " << got.y << "/" << got.cb << "/" << got.cr;
  }
  {
    std::lock_guard lock(processor->mutex);
    EXPECT_EQ(processor->orientations.back(), 1u);
  }
  engine->stopCapture();
  EXPECT_FALSE(engine->isCapturing());
  const size_t delivered = processor->frameCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(processor->frameCount(), delivered);
  engine->stopCapture();
}

TEST_F(CaptureEngineTest, ScreenCaptureFailsWithoutAnXServer) {
  test::TempDir dir;
  setenv("DISPLAY", ":59999", 1);
  auto host = std::make_shared<FakeCaptureHost>();
  host->processor = std::make_shared<FakeSampleProcessor>(settings(1920, 1080));
  auto engine = CaptureEngine::create(host);
  EXPECT_EQ(engine->startCapture(), CaptureStartResult::ScreenCaptureFailed);
  EXPECT_FALSE(engine->isCapturing());
  EXPECT_FALSE(CaptureEngine::isScreenRecordingAllowed());
  engine->stopCapture();
  // A window source starts no display stream: with the sound off it runs at once.
  host->windowNumber = 4242;
  EXPECT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
  EXPECT_TRUE(engine->isCapturing());
  unsetenv("DISPLAY");
}

TEST_F(CaptureEngineTest, ScreenRecordingIsAllowedOnAnXServer) {
  test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  EXPECT_TRUE(CaptureEngine::isScreenRecordingAllowed());
}

TEST_F(CaptureEngineTest, StopBeforeStartAndTwiceDoesNothingHarmful) {
  auto host = std::make_shared<FakeCaptureHost>();
  auto engine = CaptureEngine::create(host);
  engine->stopCapture();
  engine->stopCapture();
  EXPECT_FALSE(engine->isCapturing());
}

// The window's pictures at the stream size come from a pool: the next frame
// of the same size gets the picture the last one let go, and all of it is
// drawn anew (a picture that filled the TV leaves nothing in the bars of a
// smaller one); a new stream size gets a picture of that size.
TEST_F(CaptureEngineTest, WindowPicturesAreRecycledAndDrawnAnew) {
  auto host = std::make_shared<FakeCaptureHost>();
  host->processor = std::make_shared<FakeSampleProcessor>(settings(1920, 1080));
  auto engine = CaptureEngine::create(host);
  auto image = [](uint32_t width, uint32_t height, uint8_t blue) {
    auto picture = BGRAPixelBuffer::create(width, height);
    for (size_t i = 0; i < picture->pixels.size(); i += 4) picture->pixels[i] = blue;
    return picture;
  };
  auto pixel = [](const BGRAPixelBuffer& picture, uint32_t x, uint32_t y) {
    const uint8_t* p = picture.row(y) + size_t(x) * 4;
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  using Pixel = std::array<uint8_t, 4>;

  UserDefaults::standard().set("fillTvScreen", Value(true));
  auto filled = engine->createPixelBufferWithImage(*image(960, 540, 200));
  ASSERT_TRUE(filled);
  EXPECT_EQ(pixel(*filled, 5, 5), (Pixel{200, 0, 0, 255}));
  const uint8_t* pixels = filled->pixels.data();
  filled.reset();
  // Freed pixels would be taken here: only a picture kept in a pool can come
  // back at their address.
  const std::vector<uint8_t> elsewhere(size_t(1920) * 1080 * 4, 1);

  UserDefaults::standard().set("fillTvScreen", Value(false));
  auto small = engine->createPixelBufferWithImage(*image(640, 360, 90));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixels.data(), pixels);
  EXPECT_NE(elsewhere.data(), pixels);
  EXPECT_EQ(pixel(*small, 5, 5), (Pixel{0, 0, 0, 255}));  // the bars are black again
  EXPECT_EQ(pixel(*small, 1910, 1075), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*small, 960, 540), (Pixel{90, 0, 0, 255}));  // the window, at its own size
  small.reset();

  host->processor = std::make_shared<FakeSampleProcessor>(settings(1280, 720));
  auto resized = engine->createPixelBufferWithImage(*image(640, 360, 90));
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->width, 1280u);
  EXPECT_EQ(resized->height, 720u);
  EXPECT_EQ(pixel(*resized, 5, 5), (Pixel{0, 0, 0, 255}));
}

TEST_F(CaptureEngineTest, WindowImagesAreLetterboxedAndAClosedWindowStopsTheMirroring) {
  test::FakeMainLoop loop;
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(10, 10, 400, 300, 0x20C040);
  ASSERT_TRUE(window);
  const int64_t number = window->windowNumber();
  auto host = hostPicking(number);
  auto engine = CaptureEngine::create(host);
  ASSERT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);

  const auto green = test::expectedNV12(0x20, 0xC0, 0x40);
  const auto black = test::expectedNV12(0, 0, 0);
  struct Case {
    bool fillTvScreen;
    std::pair<uint32_t, uint32_t> inside, outside;
  };
  // 400x300 in 1280x720: at its own size (440..840, 210..510), or enlarged
  // 2.4 times when filling the screen (160..1120, 0..720).
  const Case cases[] = {{false, {450, 220}, {300, 360}}, {true, {200, 10}, {100, 360}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fillTvScreen);
    UserDefaults::standard().set("fillTvScreen", Value(c.fillTvScreen));
    auto frame = engine->currentWindowScreenshotInYUV(true);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 720u);
    EXPECT_TRUE(test::closeTo(test::sampleNV12(*frame, c.inside.first, c.inside.second), green));
    EXPECT_TRUE(test::closeTo(test::sampleNV12(*frame, c.outside.first, c.outside.second), black));
  }
  EXPECT_EQ(host->stopRequests, 0);

  // The stop tells the user why: the window was closed.
  std::vector<int64_t> reported;
  NotificationCenter::defaultCenter().addObserver(
      &reported, MirroringEngineErrorNotification, nullptr, [&reported](const Notification& notification) {
        const Value* code = notification.userInfo().find(kMirroringErrorCodeKey);
        reported.push_back(code ? code->asInt().value_or(0) : 0);
      });
  window->close();
  EXPECT_FALSE(engine->currentWindowScreenshotInYUV(true));
  // The next paced frame finds no window either: one stop is enough.
  EXPECT_FALSE(engine->currentWindowScreenshotInYUV(true));
  loop.runUntilIdle();
  NotificationCenter::defaultCenter().removeObserver(&reported);
  EXPECT_EQ(host->stopRequests, 1);
  // The source stays the window picked: nothing else is mirrored in its place.
  EXPECT_EQ(host->windowNumber, number);
  EXPECT_EQ(reported, std::vector<int64_t>{int64_t(MirroringErrorCode::capturedWindowClosed)});
  engine->stopCapture();
}

// The X server gives a new client's window the number of a closed one: the
// window the user picked closes and another application's window takes its
// number. Not one image of it is taken; the mirroring stops as for a closed
// window. A number set without a pick is imaged neither.
TEST_F(CaptureEngineTest, AWindowThatTakesThePickedWindowsNumberIsNeverImaged) {
  test::FakeMainLoop loop;
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto picked = test::TestWindow::open(10, 10, 400, 300, 0x20C040, "Notes");
  ASSERT_TRUE(picked);
  const int64_t number = picked->windowNumber();
  auto host = std::make_shared<FakeCaptureHost>();
  host->processor = std::make_shared<FakeSampleProcessor>(settings(1280, 720));
  host->pick(WindowList::window(number).value_or(WindowInfo{}));
  auto engine = CaptureEngine::create(host);
  ASSERT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
  ASSERT_TRUE(engine->currentWindowScreenshotInYUV(true));

  std::vector<int64_t> reported;
  NotificationCenter::defaultCenter().addObserver(
      &reported, MirroringEngineErrorNotification, nullptr, [&reported](const Notification& notification) {
        const Value* code = notification.userInfo().find(kMirroringErrorCodeKey);
        reported.push_back(code ? code->asInt().value_or(0) : 0);
      });
  picked.reset();
  auto other = test::TestWindow::openInPlaceOf(number, 10, 10, 400, 300, 0xC02040, "Private");
  ASSERT_TRUE(other) << "the server gave the closed window's number to no new window";
  EXPECT_FALSE(engine->currentWindowScreenshotInYUV(true));
  EXPECT_FALSE(engine->currentWindowScreenshotInYUV(true));
  loop.runUntilIdle();
  NotificationCenter::defaultCenter().removeObserver(&reported);
  EXPECT_EQ(host->stopRequests, 1);
  EXPECT_EQ(reported, std::vector<int64_t>{int64_t(MirroringErrorCode::capturedWindowClosed)});
  engine->stopCapture();

  // The same number set without the user picking that window.
  auto unpicked = std::make_shared<FakeCaptureHost>();
  unpicked->processor = host->processor;
  unpicked->windowNumber = number;
  auto second = CaptureEngine::create(unpicked);
  ASSERT_EQ(second->startCapture(), CaptureStartResult::CaptureRunning);
  EXPECT_FALSE(second->currentWindowScreenshotInYUV(true));
  loop.runUntilIdle();
  second->stopCapture();
}

// The user switches the source from a window to a display while the frame
// loop is about to image the window: that frame is skipped, and the switch is
// not taken for a closed window.
TEST_F(CaptureEngineTest, ASwitchToADisplayWhileAWindowFrameIsDueStopsNothing) {
  test::FakeMainLoop loop;
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(10, 10, 400, 300, 0x20C040);
  ASSERT_TRUE(window);
  auto host = hostPicking(window->windowNumber());
  auto engine = CaptureEngine::create(host);
  ASSERT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
  ASSERT_TRUE(engine->currentWindowScreenshotInYUV(true));
  {
    std::lock_guard lock(host->pickedLock);
    host->picked.reset();
    host->windowNumber = -1;
  }
  EXPECT_FALSE(engine->currentWindowScreenshotInYUV(true));
  loop.runUntilIdle();
  EXPECT_EQ(host->stopRequests, 0);
  engine->stopCapture();
}

}  // namespace
}  // namespace crvn
