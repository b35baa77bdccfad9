#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

#include "platform/capture/DisplayList.h"
#include "platform/capture/DisplayStream.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/NV12Colour.h"
#include "tests/support/Xvfb.h"

namespace crvn {
namespace {

// Collects what a display stream hands to its queue.
struct Collector {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<const BGRAPixelBuffer>> frames;
  int stoppedCount = 0;
  size_t framesAtStop = 0;

  DisplayStream::FrameHandler handler() {
    return [this](DisplayStreamFrameStatus status, std::shared_ptr<const BGRAPixelBuffer> frame) {
      std::lock_guard lock(mutex);
      if (status == DisplayStreamFrameStatus::Stopped) {
        ++stoppedCount;
        framesAtStop = frames.size();
      } else {
        frames.push_back(std::move(frame));
      }
      changed.notify_all();
    };
  }
  bool waitForFrames(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= count; });
  }
  bool waitForStop() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return stoppedCount > 0; });
  }
};

const uint8_t* pixel(const BGRAPixelBuffer& picture, uint32_t x, uint32_t y) { return picture.row(y) + size_t(x) * 4; }

TEST(CaptureDisplayStreamTest, DisplayListReportsTheScreen) {
  test::Xvfb xvfb(1440, 900);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto displays = DisplayList::displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].width, 1440u);
  EXPECT_EQ(displays[0].height, 900u);
  EXPECT_EQ(displays[0].backingScaleFactor, 1.0);
  EXPECT_NE(DisplayList::mainDisplayID(), 0u);
  EXPECT_TRUE(DisplayList::displayWithID(DisplayList::mainDisplayID()));
  EXPECT_FALSE(DisplayList::displayWithID(DisplayList::mainDisplayID() + 12345));
}

struct StreamCase {
  const char* name;
  uint32_t outputWidth, outputHeight;
  bool preserveAspectRatio;
  bool expectSideBars;
};

TEST(CaptureDisplayStreamTest, DeliversScaledFramesOfTheRootColourUntilStopped) {
  test::Xvfb xvfb(1440, 900);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#3060C0"));
  const StreamCase cases[] = {
      {"same aspect", 1728, 1080, true, false},
      {"wider output, letterboxed", 1920, 1080, true, true},
      {"wider output, stretched", 1920, 1080, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = SerialQueue::create("CaptureDisplayStreamTest");
    Collector collector;
    DisplayStreamProperties properties;
    properties.preserveAspectRatio = c.preserveAspectRatio;
    properties.minimumFrameTime = seconds(1.0 / 30);
    auto stream = DisplayStream::create(DisplayList::mainDisplayID(), c.outputWidth, c.outputHeight, properties, queue,
                                        collector.handler());
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    EXPECT_FALSE(stream->start());
    ASSERT_TRUE(collector.waitForFrames(3));
    stream->stop();
    ASSERT_TRUE(collector.waitForStop());
    queue->sync([] {});
    std::lock_guard lock(collector.mutex);
    EXPECT_EQ(collector.stoppedCount, 1);
    EXPECT_EQ(collector.framesAtStop, collector.frames.size());  // nothing after Stopped
    const auto& frame = *collector.frames.back();
    EXPECT_EQ(frame.width, c.outputWidth);
    EXPECT_EQ(frame.height, c.outputHeight);
    EXPECT_GT(frame.captureTime, 0u);
    const uint8_t* inside = pixel(frame, c.outputWidth / 2 + 300, 100);
    EXPECT_NEAR(inside[0], 0xC0, 2);
    EXPECT_NEAR(inside[1], 0x60, 2);
    EXPECT_NEAR(inside[2], 0x30, 2);
    const uint8_t* edge = pixel(frame, 20, c.outputHeight - 20);
    if (c.expectSideBars) {
      EXPECT_EQ(edge[0] + edge[1] + edge[2], 0);
    } else {
      EXPECT_NEAR(edge[0], 0xC0, 2);
    }
  }
}

// The NV12 stream, converted (and scaled) straight from the X server's
// shared memory: at the display's size, letterboxed left and right or above
// and below, stretched, and scaled down.
TEST(CaptureDisplayStreamTest, DeliversNV12FramesOfTheRootColour) {
  test::Xvfb xvfb(1440, 900);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#3060C0"));
  const StreamCase cases[] = {
      {"display size", 1440, 900, true, false},
      {"wider output, letterboxed", 1920, 1080, true, true},
      {"taller output, bars above and below", 1440, 1080, true, true},
      {"stretched", 1920, 1080, false, false},
      {"smaller output", 720, 450, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = SerialQueue::create("CaptureDisplayStreamTest");
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFrameRef> frames;
    int stoppedCount = 0;
    DisplayStreamProperties properties;
    properties.preserveAspectRatio = c.preserveAspectRatio;
    properties.minimumFrameTime = seconds(1.0 / 30);
    auto stream = DisplayStream::createNV12(DisplayList::mainDisplayID(), c.outputWidth, c.outputHeight, properties,
                                            queue, [&](DisplayStreamFrameStatus status, VideoFrameRef frame) {
                                              std::lock_guard lock(mutex);
                                              if (status == DisplayStreamFrameStatus::Stopped)
                                                ++stoppedCount;
                                              else
                                                frames.push_back(std::move(frame));
                                              changed.notify_all();
                                            });
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return frames.size() >= 3; }));
    }
    stream->stop();
    queue->sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(stoppedCount, 1);
    const auto& frame = *frames.back();
    EXPECT_EQ(frame.width, c.outputWidth);
    EXPECT_EQ(frame.height, c.outputHeight);
    EXPECT_GT(frame.captureTime, 0u);
    EXPECT_TRUE(test::closeTo(test::sampleNV12(frame, c.outputWidth / 2 + 300, 100), test::expectedNV12(0x30, 0x60, 0xC0)));
    const auto edge = test::sampleNV12(frame, 20, c.outputHeight - 20);
    EXPECT_TRUE(test::closeTo(edge, c.expectSideBars ? test::expectedNV12(0, 0, 0) : test::expectedNV12(0x30, 0x60, 0xC0)));
  }
}

TEST(CaptureDisplayStreamTest, NoStreamWithoutTheDisplay) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto queue = SerialQueue::create("CaptureDisplayStreamTest");
  Collector collector;
  EXPECT_FALSE(DisplayStream::create(DisplayList::mainDisplayID() + 777, 640, 480, {}, queue, collector.handler()));
  EXPECT_FALSE(DisplayStream::create(DisplayList::mainDisplayID(), 0, 480, {}, queue, collector.handler()));
  xvfb.stop();
  EXPECT_TRUE(DisplayList::displays().empty());
  EXPECT_FALSE(DisplayStream::create(1, 640, 480, {}, queue, collector.handler()));
}

// Only 24- and 32-bit colour can be read: on a display of another colour
// depth the stream does not start, and tells that depth as why.
TEST(CaptureDisplayStreamTest, AColourDepthThatCannotBeReadIsToldAsWhyTheStreamDoesNotStart) {
  const struct {
    uint32_t depth;
    bool starts;
    uint32_t unreadableDepth;
  } cases[] = {{16, false, 16}, {8, false, 8}, {24, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    test::Xvfb xvfb(800, 600, c.depth);
    ASSERT_TRUE(xvfb.running()) << xvfb.error();
    auto queue = SerialQueue::create("CaptureDisplayStreamTest");
    Collector collector;
    auto stream =
        DisplayStream::create(DisplayList::mainDisplayID(), 640, 480, {}, queue, collector.handler());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->start(), c.starts);
    EXPECT_EQ(stream->unreadableDepth(), c.unreadableDepth);
    stream->stop();
    queue->sync([] {});
  }
}

// The X server goes away during the stream (the session ended): the stream
// ends by itself with Stopped, once, and a later stop adds nothing.
TEST(CaptureDisplayStreamTest, TheStreamStopsWhenTheXServerGoes) {
  // As in the program: a write to the X server that has gone fails instead
  // of raising SIGPIPE, which would end this process.
  signal(SIGPIPE, SIG_IGN);
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto queue = SerialQueue::create("CaptureDisplayStreamTest");
  Collector collector;
  DisplayStreamProperties properties;
  properties.minimumFrameTime = std::chrono::milliseconds(10);
  auto stream = DisplayStream::create(DisplayList::mainDisplayID(), 640, 480, properties, queue, collector.handler());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->start());
  ASSERT_TRUE(collector.waitForFrames(1));
  xvfb.stop();
  EXPECT_TRUE(collector.waitForStop());
  stream->stop();
  queue->sync([] {});
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.stoppedCount, 1);
}

TEST(CaptureDisplayStreamTest, StopBeforeStartAndTwiceIsHarmless) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto queue = SerialQueue::create("CaptureDisplayStreamTest");
  Collector collector;
  auto stream = DisplayStream::create(DisplayList::mainDisplayID(), 640, 480, {}, queue, collector.handler());
  ASSERT_TRUE(stream);
  stream->stop();
  stream->stop();
  EXPECT_FALSE(stream->start());
  queue->sync([] {});
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.stoppedCount, 0);
  EXPECT_TRUE(collector.frames.empty());
}

}  // namespace
}  // namespace crvn
