#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/capture/NV12Converter.h"
#include "platform/capture/VideoFrame.h"
#include "tests/support/NV12Colour.h"

namespace crvn {
namespace {

// A width x height NV12 frame converted from `pixels` (rows of bytesPerRow).
VideoFrame convert(const std::vector<uint8_t>& pixels, uint32_t bytesPerRow, uint32_t width, uint32_t height,
                   bool portable) {
  VideoFrame frame;
  frame.width = width;
  frame.height = height;
  // Strides wider than the picture: the converter must keep to its columns.
  frame.strideY = frame.strideUV = width + 8;
  frame.planeY.assign(size_t(frame.strideY) * height, 0xEE);
  frame.planeUV.assign(size_t(frame.strideUV) * height / 2, 0xEE);
  const NV12Converter::Planes planes{frame.planeY.data(), frame.strideY, frame.planeUV.data(),
                                     frame.strideUV};
  if (portable)
    NV12Converter::convertPortable(pixels.data(), bytesPerRow, width, height, planes);
  else
    NV12Converter::convert(pixels.data(), bytesPerRow, width, height, planes);
  return frame;
}

std::vector<uint8_t> solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
    pixels[i + 3] = uint8_t(i * 7);  // alpha is undefined in X images
  }
  return pixels;
}

// The vector code writes exactly what the portable code writes, at every
// width around its 32-pixel step, for any pixels, and nothing past the
// picture's columns.
TEST(CaptureNV12ConverterTest, VectorAndPortableCodeAgree) {
  if (!NV12Converter::hasVectorPath()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(7);
  for (const uint32_t width : {2u, 30u, 32u, 34u, 62u, 64u, 96u, 130u, 1920u}) {
    const uint32_t height = 6, bytesPerRow = width * 4 + 16;
    std::vector<uint8_t> pixels(size_t(bytesPerRow) * height);
    for (auto& byte : pixels) byte = uint8_t(random());
    // Extremes too, where rounding and saturation show.
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + size_t(x) * 4;
      p[0] = p[1] = p[2] = (x & 1) ? 255 : 0;
      uint8_t* q = pixels.data() + size_t(bytesPerRow) * 2 + size_t(x) * 4;
      q[0] = 255, q[1] = 0, q[2] = 0;
      q[bytesPerRow] = 255, q[bytesPerRow + 1] = 0, q[bytesPerRow + 2] = 0;
    }
    const VideoFrame vector = convert(pixels, bytesPerRow, width, height, false);
    const VideoFrame portable = convert(pixels, bytesPerRow, width, height, true);
    EXPECT_EQ(vector.planeY, portable.planeY) << "width " << width;
    EXPECT_EQ(vector.planeUV, portable.planeUV) << "width " << width;
    for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(vector.planeY[size_t(y) * vector.strideY + width], 0xEE);
  }
}

struct ColourCase {
  uint8_t r, g, b;
};

// Solid colours come out as the full-range BT.709 formulas give them,
// to the nearest step.
TEST(CaptureNV12ConverterTest, SolidColoursMatchTheFormula) {
  const ColourCase cases[] = {{255, 0, 0},     {0, 255, 0},   {0, 0, 255},   {255, 255, 255}, {0, 0, 0},
                              {128, 128, 128}, {48, 96, 192}, {255, 255, 0}, {0, 255, 255},   {200, 30, 120}};
  for (const bool portable : {false, true}) {
    for (const auto& c : cases) {
      const VideoFrame frame = convert(solid(64, 4, c.r, c.g, c.b), 64 * 4, 64, 4, portable);
      const auto want = test::expectedNV12(c.r, c.g, c.b);
      for (const uint32_t x : {0u, 33u, 63u}) {
        const auto got = test::sampleNV12(frame, x, 3);
        EXPECT_TRUE(test::closeTo(got, want, 1))
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << " at " << x << ": got " << got.y << "/"
            << got.cb << "/" << got.cr << " want " << want.y << "/" << want.cb << "/" << want.cr;
      }
    }
  }
}

// Each chroma sample is the mean of its 2 x 2 block: a block whose top half
// is red and bottom half black gets the chroma of (127.5, 0, 0).
TEST(CaptureNV12ConverterTest, ChromaIsTheMeanOfEachBlock) {
  for (const bool portable : {false, true}) {
    std::vector<uint8_t> pixels = solid(64, 2, 0, 0, 0);
    for (uint32_t x = 0; x < 64; ++x)
      if ((x / 2) % 2 == 1) pixels[size_t(x) * 4 + 2] = 255;  // top row, every other block
    const VideoFrame frame = convert(pixels, 64 * 4, 64, 2, portable);
    const auto halfRed = test::expectedNV12(128, 0, 0);
    const auto black = test::expectedNV12(0, 0, 0);
    for (const uint32_t x : {2u, 34u, 62u}) {
      EXPECT_NEAR(test::sampleNV12(frame, x, 1).cb, halfRed.cb, 1) << x;
      EXPECT_NEAR(test::sampleNV12(frame, x, 1).cr, halfRed.cr, 1) << x;
      EXPECT_EQ(test::sampleNV12(frame, x - 2, 1).cr, black.cr) << x;
    }
    EXPECT_EQ(test::sampleNV12(frame, 3, 0).y, test::expectedNV12(255, 0, 0).y);
    EXPECT_EQ(test::sampleNV12(frame, 3, 1).y, 0);
  }
}

}  // namespace
}  // namespace crvn
