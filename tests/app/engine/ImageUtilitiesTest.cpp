#include <gtest/gtest.h>

#include "app/engine/ImageUtilities.h"

using namespace crvn;

TEST(ImageUtilitiesTest, AspectFitRectPlacesTheSourceInsideTheTarget) {
  const struct {
    bool upscale;
    FloatRect a, b, fitted;
  } cases[] = {
      // Wider source: as wide as the target, centred vertically.
      {false, {0, 0, 1920, 1080}, {0, 0, 1280, 1280}, {0, 280, 1280, 720}},
      // Smaller source without upscaling keeps its size.
      {false, {0, 0, 640, 360}, {0, 0, 1280, 1280}, {0, 460, 640, 360}},
      {true, {0, 0, 640, 360}, {0, 0, 1280, 1280}, {0, 280, 1280, 720}},
      // Taller source: as high as the target, centred horizontally.
      {false, {0, 0, 1080, 1920}, {10, 20, 1920, 1080}, {10 + (1920 - 607.5) * 0.5, 20, 607.5, 1080}},
      {false, {0, 0, 100, 200}, {0, 0, 1000, 1000}, {450, 0, 100, 200}},
      // Same ratio: the first case, exactly the target.
      {false, {5, 5, 3840, 2160}, {100, 50, 1920, 1080}, {100, 50, 1920, 1080}},
  };
  for (const auto& c : cases) {
    FloatRect fitted = aspectFitRect(c.upscale, c.a, c.b);
    EXPECT_DOUBLE_EQ(fitted.x, c.fitted.x);
    EXPECT_DOUBLE_EQ(fitted.y, c.fitted.y);
    EXPECT_DOUBLE_EQ(fitted.width, c.fitted.width);
    EXPECT_DOUBLE_EQ(fitted.height, c.fitted.height);
  }
}

TEST(ImageUtilitiesTest, Base64OfBytes) {
  const uint8_t bytes[] = {'f', 'o', 'o', 'b', 'a'};
  EXPECT_EQ(base64EncodeBytes(bytes, 5), "Zm9vYmE=");
  EXPECT_EQ(base64EncodeBytes(bytes, 3), "Zm9v");
  EXPECT_EQ(base64EncodeBytes(bytes, 0), "");
  EXPECT_EQ(base64EncodeBytes(nullptr, 4), std::nullopt);
}
