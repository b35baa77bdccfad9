#include <gtest/gtest.h>

#include <vector>

#include "platform/capture/PixelTransfer.h"
#include "tests/support/NV12Colour.h"

namespace crvn {
namespace {

std::shared_ptr<BGRAPixelBuffer> filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  auto picture = BGRAPixelBuffer::create(w, h);
  for (size_t i = 0; i < picture->pixels.size(); i += 4) {
    picture->pixels[i] = b;
    picture->pixels[i + 1] = g;
    picture->pixels[i + 2] = r;
  }
  return picture;
}

struct ColourCase {
  uint8_t r, g, b;
};

TEST(CapturePixelTransferTest, ConvertsColoursToFullRangeNV12) {
  const ColourCase cases[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {48, 96, 192}};
  for (const auto& c : cases) {
    auto source = filled(64, 32, c.r, c.g, c.b);
    source->captureTime = 1234;
    auto frame = PixelTransfer::convertToNV12(*source);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64u);
    EXPECT_EQ(frame->height, 32u);
    EXPECT_EQ(frame->captureTime, 1234u);
    const auto got = test::sampleNV12(*frame, 10, 10);
    const auto want = test::expectedNV12(c.r, c.g, c.b);
    EXPECT_TRUE(test::closeTo(got, want)) << int(c.r) << "," << int(c.g) << "," << int(c.b) << ": got " << got.y
                                          << "/" << got.cb << "/" << got.cr << " want " << want.y << "/" << want.cb
                                          << "/" << want.cr;
  }
}

TEST(CapturePixelTransferTest, OddSizesAreCutToEven) {
  auto frame = PixelTransfer::convertToNV12(*filled(33, 17, 10, 20, 30));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 32u);
  EXPECT_EQ(frame->height, 16u);
  EXPECT_FALSE(PixelTransfer::convertToNV12(BGRAPixelBuffer{}));
}

TEST(CapturePixelTransferTest, ConvertsPixelsInMemoryIgnoringAlpha) {
  // Rows with padding, alpha 0 as an X server leaves it.
  const uint32_t w = 16, h = 8, stride = w * 4 + 12;
  std::vector<uint8_t> pixels(size_t(stride) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + size_t(y) * stride + x * 4;
      p[0] = 192, p[1] = 96, p[2] = 48;
    }
  auto frame = PixelTransfer::convertToNV12(pixels.data(), stride, w, h, 99);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->captureTime, 99u);
  EXPECT_TRUE(test::closeTo(test::sampleNV12(*frame, 5, 5), test::expectedNV12(48, 96, 192)));
  EXPECT_FALSE(PixelTransfer::convertToNV12(nullptr, stride, w, h, 0));
  EXPECT_FALSE(PixelTransfer::convertToNV12(pixels.data(), w * 4 - 1, w, h, 0));
}

// Frames are recycled once released: a recycled frame holds the new picture
// only, and frames still held are never handed out again.
TEST(CapturePixelTransferTest, RecycledFramesAreFullyRewritten) {
  auto first = PixelTransfer::convertToNV12(*filled(64, 32, 255, 255, 255));
  ASSERT_TRUE(first);
  const VideoFrame* firstAddress = first.get();
  auto held = PixelTransfer::convertToNV12(*filled(64, 32, 0, 0, 255));
  ASSERT_TRUE(held);
  EXPECT_NE(held.get(), firstAddress);
  first.reset();
  auto second = PixelTransfer::convertToNV12(*filled(64, 32, 0, 0, 0));
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), held.get());
  for (uint32_t y = 0; y < 32; y += 7)
    for (uint32_t x = 0; x < 64; x += 9)
      EXPECT_TRUE(test::closeTo(test::sampleNV12(*second, x, y), test::expectedNV12(0, 0, 0))) << x << "," << y;
  EXPECT_TRUE(test::closeTo(test::sampleNV12(*held, 10, 10), test::expectedNV12(0, 0, 255)));
}

// Scaled into a frame on black, in one pass: the picture lands on even
// lines and columns inside the frame, whatever it is asked.
TEST(CapturePixelTransferTest, ScalesIntoAnNV12FrameOnBlack) {
  struct Case {
    const char* name;
    int32_t x, y;
    uint32_t drawWidth, drawHeight;
    uint32_t left, top, right, bottom;  // where the picture should be: [left, right) x [top, bottom)
  };
  const Case cases[] = {
      {"letterboxed", 16, 0, 32, 32, 16, 0, 48, 32},
      {"bars above and below, odd offset", 0, 5, 64, 22, 0, 4, 64, 26},
      {"clipped at the right", 40, 8, 40, 10, 40, 8, 64, 18},
      {"filling the frame", 0, 0, 64, 32, 0, 0, 64, 32},
  };
  const auto steel = test::expectedNV12(48, 96, 192), black = test::expectedNV12(0, 0, 0);
  auto source = filled(100, 50, 48, 96, 192);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = PixelTransfer::scaleToNV12(source->pixels.data(), source->bytesPerRow, 100, 50, 64, 32, c.x, c.y,
                                            c.drawWidth, c.drawHeight, 77);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->captureTime, 77u);
    for (uint32_t y = 0; y < 32; y += 1)
      for (uint32_t x = 0; x < 64; x += 1) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        ASSERT_TRUE(test::closeTo(test::sampleNV12(*frame, x, y), inside ? steel : black)) << x << "," << y;
      }
  }
  EXPECT_FALSE(PixelTransfer::scaleToNV12(source->pixels.data(), source->bytesPerRow, 100, 50, 64, 32, 70, 0, 10,
                                          10, 0));
  EXPECT_FALSE(PixelTransfer::scaleToNV12(nullptr, 400, 100, 50, 64, 32, 0, 0, 64, 32, 0));
}

TEST(CapturePixelTransferTest, DrawsScaledAndClipped) {
  auto source = filled(10, 10, 255, 255, 255);
  auto target = BGRAPixelBuffer::create(40, 20);
  ASSERT_TRUE(PixelTransfer::drawScaled(*source, *target, 10, 0, 20, 20));
  EXPECT_EQ(target->row(10)[5 * 4], 0);         // left bar stays black
  EXPECT_EQ(target->row(10)[20 * 4], 255);      // the picture
  EXPECT_EQ(target->row(10)[35 * 4], 0);        // right bar
  ASSERT_TRUE(PixelTransfer::drawScaled(*source, *target, 35, -5, 10, 10));  // partly outside
  EXPECT_EQ(target->row(0)[38 * 4], 255);
}

}  // namespace
}  // namespace crvn
