#include <gtest/gtest.h>

#include "platform/capture/WindowIdentity.h"
#include "platform/capture/WindowList.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

namespace crvn {
namespace {

// The window as the list shows it.
WindowInfo listed(const test::TestWindow& window) {
  return WindowList::window(window.windowNumber()).value_or(WindowInfo{});
}

TEST(CaptureWindowIdentityTest, APickedWindowStaysPickedWhileItLivesEvenMinimised) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(0, 0, 200, 100, 0x20C040, "Notes");
  ASSERT_TRUE(window);
  const WindowInfo info = listed(*window);
  EXPECT_EQ(info.ownerName, "CorvaneTVTest");
  EXPECT_EQ(info.name, "Notes");
  auto identity = WindowIdentity::watch(info);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->windowNumber(), window->windowNumber());
  EXPECT_TRUE(identity->isPickedWindow());
  window->unmap();
  EXPECT_TRUE(identity->isPickedWindow());
  window->close();
  EXPECT_FALSE(identity->isPickedWindow());
  EXPECT_FALSE(identity->isPickedWindow());
}

// Another client's window takes the number of the closed one, with the same
// class and process (both test windows name this test's parent): only the
// server's notice of the closing tells them apart.
TEST(CaptureWindowIdentityTest, AWindowThatTakesTheNumberOfAClosedOneIsNotThePickedOne) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(0, 0, 200, 100, 0x20C040, "Notes");
  ASSERT_TRUE(window);
  const int64_t number = window->windowNumber();
  auto identity = WindowIdentity::watch(listed(*window));
  window.reset();
  auto other = test::TestWindow::openInPlaceOf(number, 0, 0, 200, 100, 0xC02040, "Private");
  ASSERT_TRUE(other) << "the server gave the closed window's number to no new window";
  EXPECT_EQ(listed(*other).ownerName, "CorvaneTVTest");
  EXPECT_FALSE(identity->isPickedWindow());
}

// A pick made from a list read before the window closed and another took its
// number, or of a window that no longer exists, picks nothing.
TEST(CaptureWindowIdentityTest, APickOfAWindowThatIsNoLongerTheListedOnePicksNothing) {
  test::Xvfb xvfb(800, 600);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto window = test::TestWindow::open(0, 0, 200, 100, 0x20C040, "Notes");
  ASSERT_TRUE(window);
  struct Case {
    const char* name;
    WindowInfo picked;
  };
  WindowInfo otherProcess = listed(*window);
  otherProcess.ownerPID += 1;
  WindowInfo otherClass = listed(*window);
  otherClass.ownerName = "XTerm";
  WindowInfo renamed = listed(*window);
  renamed.name = "Notes (edited)";
  WindowInfo unknown;
  unknown.windowNumber = 0x7ffffff0;
  WindowInfo none;
  const Case cases[] = {{"another process", otherProcess},
                        {"another class", otherClass},
                        {"no such window", unknown},
                        {"no window number", none}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto identity = WindowIdentity::watch(c.picked);
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->isPickedWindow());
  }
  // A title changes as the application likes: the window is the same.
  EXPECT_TRUE(WindowIdentity::watch(renamed)->isPickedWindow());
}

}  // namespace
}  // namespace crvn
