#include <gtest/gtest.h>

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
