// The TV the user chose, as the device menu and the tabs show it while it is
// away and when it is back (the device selection decides which TV that is).
#include <QComboBox>

#include "app/ui/UiTexts.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

void settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

}  // namespace

class ChosenTVWhileAway : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    devices->announce({second, standIn});
    ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == second; }));
    choose(controller->devicePopup(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == standIn; }));
  }
  // The device selection loses the chosen TV: none is current, then the list
  // is announced without it.
  void lose() {
    devices->makeCurrent(nullptr);
    devices->announce({second});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 1; }));
    settle();
  }
  // The device selection finds the chosen TV again, as a new record.
  void comeBack() {
    auto back = makeDevice("Stand-in TV", "uuid-stand-in");
    devices->makeCurrent(back);
    devices->announce({second, back});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->currentIndex() == 1; }));
    settle();
  }

  std::shared_ptr<CRVNRendererDevice> second = makeDevice("Second TV", "uuid-second");
  std::shared_ptr<CRVNRendererDevice> standIn = makeDevice("Stand-in TV", "uuid-stand-in");
};

// No TV takes the place of the chosen one: while it is away, the menu shows
// no TV chosen, the tabs stay so that another can be picked, and Start (or a
// file) asks for a TV and sends nothing. Back, it is shown chosen, and the
// word that none is goes from the tab.
TEST_F(ChosenTVWhileAway, NoOtherTVTakesItsPlaceAndTheTabsForgetItWasAwayWhenBack) {
  lose();
  EXPECT_EQ(devices->currentDevice(), nullptr);
  EXPECT_EQ(controller->devicePopup()->currentIndex(), -1);
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(tab->messageField()->isVisible());
  EXPECT_EQ(tab->messageField()->text(), QString::fromUtf8(texts::kNoTVChosenText));
  EXPECT_EQ(devices->currentDevice(), nullptr);
  comeBack();
  EXPECT_TRUE(processEventsUntil([&] { return !tab->messageField()->isVisible(); }));

  PlayFileVC* files = openPlayFileTab();
  ASSERT_NE(files, nullptr);
  lose();
  chooseFile("/nonexistent/clip.mp4");
  EXPECT_EQ(files->mediaPlaybackStatusLabel()->text(), QString::fromUtf8(texts::kNoTVChosenForFileText));
  EXPECT_TRUE(media->plays.empty());
  comeBack();
  EXPECT_TRUE(processEventsUntil([&] { return !files->mediaPlaybackStatusLabel()->isVisible(); }));
}

// While the chosen TV is away, a new list does not make its first TV current.
TEST_F(ChosenTVWhileAway, TheFirstTVListedIsNotChosenByItself) {
  lose();
  devices->announce({makeDevice("Another TV", "uuid-another"), second});
  settle();
  EXPECT_EQ(devices->currentDevice(), nullptr);
  EXPECT_EQ(devices->setCurrentCalls, 2);  // the first TV at the start and the user's pick
}
