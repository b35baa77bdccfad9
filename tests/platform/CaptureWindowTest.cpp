#include <gtest/gtest.h>

#include "platform/capture/WindowCapture.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

namespace crvn {
namespace {

TEST(CaptureWindowTest, ImagesAWindowWholeEvenWhenCovered) {
  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  ASSERT_TRUE(xvfb.setRootColor("#000080"));
  auto window = test::TestWindow::open(50, 60, 320, 200, 0x20C040);
  ASSERT_TRUE(window);
  auto capture = WindowCapture::create();
  ASSERT_TRUE(capture);
  // Make sure the window's storage exists before it is covered.
  ASSERT_TRUE(capture->createImage(window->windowNumber()));
  auto cover = test::TestWindow::open(100, 100, 100, 100, 0xFF0000);
  ASSERT_TRUE(cover);
  auto image = capture->createImage(window->windowNumber());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 320u);
  EXPECT_EQ(image->height, 200u);
  for (auto [x, y] : {std::pair{5u, 5u}, {100u, 80u}, {315u, 195u}}) {
    const uint8_t* p = image->row(y) + x * 4;
    EXPECT_EQ(p[0], 0x40) << x << "," << y;
    EXPECT_EQ(p[1], 0xC0);
    EXPECT_EQ(p[2], 0x20);
    EXPECT_EQ(p[3], 0xFF);
  }
}

TEST(CaptureWindowTest, NoImageOfAClosedOrUnknownWindow) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(0, 0, 100, 100, 0xFFFFFF);
  ASSERT_TRUE(window);
  auto capture = WindowCapture::create();
  ASSERT_TRUE(capture);
  const int64_t number = window->windowNumber();
  EXPECT_TRUE(capture->createImage(number));
  window->close();
  EXPECT_FALSE(capture->createImage(number));
  EXPECT_FALSE(capture->createImage(-1));
  EXPECT_FALSE(capture->createImage(0));
  EXPECT_FALSE(capture->createImage(int64_t(1) << 40));
}

}  // namespace
}  // namespace crvn
