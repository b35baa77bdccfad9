// The TV the user chose, as the device menu and the start button keep it
// while it is away.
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
  // The device layer loses the current TV: it is unset, then the list is
  // announced without it, as the device selection does.
  void lose(const DeviceSelectionControl::DeviceList& left) {
    devices->setCurrentDevice(nullptr);
    devices->announce(left);
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller->devicePopup()->count() == static_cast<int>(left.size()); }));
    settle();
  }

  std::shared_ptr<CRVNRendererDevice> second = makeDevice("Second TV", "uuid-second");
  std::shared_ptr<CRVNRendererDevice> standIn = makeDevice("Stand-in TV", "uuid-stand-in");
};

// No TV takes the place of the chosen one: while it is away, the menu shows
// no TV chosen, the tabs stay so that another can be picked, and Start asks
// for a TV and sends nothing. Listed again (as a new record of its uuid), it
// is the TV again.
TEST_F(ChosenTVWhileAway, NoOtherTVTakesItsPlaceAndItIsTheTVAgainWhenBack) {
  devices->announce({second, standIn});
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == second; }));
  choose(controller->devicePopup(), 1);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == standIn; }));

  lose({second});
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
  PlayFileVC* files = openPlayFileTab();
  ASSERT_NE(files, nullptr);
  chooseFile("/nonexistent/clip.mp4");
  EXPECT_EQ(files->mediaPlaybackStatusLabel()->text(), QString::fromUtf8(texts::kNoTVChosenForFileText));
  EXPECT_TRUE(media->plays.empty());

  auto back = makeDevice("Stand-in TV", "uuid-stand-in");
  devices->announce({second, back});
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == back; }));
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->currentIndex() == 1; }));
}

// A TV the user picks while the chosen one is away is the TV from then on.
TEST_F(ChosenTVWhileAway, ATVPickedMeanwhileStaysTheTVWhenTheFormerIsBack) {
  devices->announce({second, standIn});
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == second; }));
  choose(controller->devicePopup(), 1);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == standIn; }));
  lose({second});
  choose(controller->devicePopup(), 0);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == second; }));
  devices->announce({second, standIn});
  settle();
  EXPECT_EQ(devices->currentDevice(), second);
  EXPECT_EQ(controller->devicePopup()->currentIndex(), 0);
}

// A TV without uuid is known again by its friendly name and host: another
// TV of its name at another host is not it.
TEST_F(ChosenTVWhileAway, ATVWithoutUuidIsKnownAgainByItsNameAndHost) {
  auto den = makeDevice("Den", "");
  den->setHost("10.0.0.5");
  devices->announce({den});
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == den; }));
  lose({});
  auto elsewhere = makeDevice("Den", "");
  elsewhere->setHost("10.0.0.6");
  devices->announce({elsewhere});
  settle();
  EXPECT_EQ(devices->currentDevice(), nullptr);
  auto back = makeDevice("Den", "");
  back->setHost("10.0.0.5");
  devices->announce({back, elsewhere});
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == back; }));
}
