// The TV the user chose, as the device menu and the tabs show it while it is
// away and when it is back (the device selection decides which TV that is).
#include <QComboBox>
#include <QPushButton>
#include <memory>
#include <vector>

#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "tests/app/ui/WindowsTestFixture.h"
#include "tests/support/FreshLog.h"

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
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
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
  EXPECT_EQ(devices->setCurrentCalls, 1);  // the user's pick
}

class TVChoice : public WindowsTest {};

// A TV is chosen by itself only when it is the one TV the menu lists; of
// several (any of which may be a stranger's look-alike of the user's TV),
// none is, and the menu asks the user to choose. The TV chosen earlier that
// comes back is the TV again, whatever else is listed.
TEST_F(TVChoice, ATVIsChosenByItselfOnlyWhenItIsTheOneListed) {
  auto den = makeDevice("Den TV", "uuid-5566");
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<CRVNRendererDevice>> listed;
    int entries;                                 // in the menu
    std::shared_ptr<CRVNRendererDevice> chosen;  // none: the user chooses
  };
  const Case cases[] = {
      {"one TV", {den}, 1, den},
      {"one TV and a device with nothing to show", {makeDevice("\u200B\u2800", "uuid-blank"), den}, 1, den},
      {"two TVs", {den, makeDevice("Kitchen", "uuid-kitchen")}, 2, nullptr},
      {"the TV and a look-alike", {makeDevice("Den TV\u2060", "uuid-7788"), den}, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices->setCurrentDevice(nullptr);  // no TV was chosen yet
    devices->announce({});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 0; }));
    const int calls = devices->setCurrentCalls;
    devices->announce(c.listed);
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == c.entries; }));
    settle();
    EXPECT_EQ(devices->currentDevice(), c.chosen);
    EXPECT_EQ(devices->setCurrentCalls, calls + (c.chosen ? 1 : 0));
    EXPECT_EQ(controller->devicePopup()->currentIndex(), c.chosen ? 0 : -1);
    EXPECT_EQ(controller->devicePopup()->placeholderText(),
              QString::fromUtf8(texts::kChooseTheTVPlaceholder));
  }

  // The user chooses the TV of several; it goes away, and comes back among them.
  devices->setCurrentDevice(nullptr);
  devices->announce({den, makeDevice("Kitchen", "uuid-kitchen")});
  ASSERT_TRUE(processEventsUntil(
      [&] { return controller->devicePopup()->itemText(1) == QStringLiteral("Kitchen"); }));
  choose(controller->devicePopup(), 0);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == den; }));
  devices->makeCurrent(nullptr);
  devices->announce({makeDevice("Den TV\u2060", "uuid-7788"), makeDevice("Kitchen", "uuid-kitchen")});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->currentIndex() == -1; }));
  settle();
  EXPECT_EQ(devices->currentDevice(), nullptr);
  auto back = makeDevice("Den TV", "uuid-5566");
  devices->makeCurrent(back);  // the device selection finds the chosen TV again
  devices->announce({back, makeDevice("Den TV\u2060", "uuid-7788"), makeDevice("Kitchen", "uuid-kitchen")});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 3; }));
  settle();
  EXPECT_EQ(devices->currentDevice(), back);
  EXPECT_EQ(controller->devicePopup()->currentText(), QStringLiteral("Den TV (5566)"));
}

// At start the search lists the TVs one at a time: no TV is chosen by itself
// while it fills the list, whichever is listed first and alone; once it has
// settled, the one TV listed is chosen, and the log says why; of several,
// none is. A TV chosen before comes back only as itself, which the device
// selection finds by its identity: a device that only bears its name, the
// one listed when a later search settles, is not chosen for the user.
TEST_F(TVChoice, NoTVIsTakenWhileTheSearchFillsTheListOnlyOnceItHasSettled) {
  test::FreshLog log;
  auto den = makeDevice("Den TV", "uuid-5566");
  auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  auto lookAlike = makeDevice("Den TV (5566)", "uuid-7788");
  struct Case {
    const char* what;
    std::vector<std::vector<std::shared_ptr<CRVNRendererDevice>>> filling;  // the lists while it fills
    std::shared_ptr<CRVNRendererDevice> chosen;  // once settled; none: the user chooses
  };
  const Case cases[] = {
      {"one TV", {{den}}, den},
      {"two TVs", {{den}, {den, kitchen}}, nullptr},
      {"the TV and a look-alike of its title", {{lookAlike}, {den, lookAlike}}, nullptr},
      {"a TV that leaves while the list fills", {{kitchen}, {den, kitchen}, {den}}, den},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices->setCurrentDevice(nullptr);  // no TV was chosen yet
    devices->announce({});
    settle();
    const int calls = devices->setCurrentCalls;
    for (const auto& listed : c.filling) {
      devices->fill(listed);
      ASSERT_TRUE(
          processEventsUntil([&] { return controller->devicePopup()->count() == int(listed.size()); }));
      settle();
      EXPECT_EQ(devices->currentDevice(), nullptr);
      EXPECT_EQ(devices->setCurrentCalls, calls);
    }
    devices->announce(c.filling.back());
    settle();
    EXPECT_EQ(devices->currentDevice(), c.chosen);
    EXPECT_EQ(devices->setCurrentCalls, calls + (c.chosen ? 1 : 0));
  }
  const std::string text = log.text();
  EXPECT_NE(
      text.find(
          "The search for TVs has settled with one TV listed and none chosen yet: \"Den TV\" is chosen"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find("The search for TVs has settled with 2 TVs listed and none chosen yet: the user chooses"),
      std::string::npos)
      << text;

  // The TV chosen before goes away; a device bearing its name is the one TV
  // listed when a search settles.
  devices->makeCurrent(nullptr);
  auto sameName = makeDevice("Den TV", "uuid-9900");
  devices->announce({sameName});
  settle();
  EXPECT_EQ(devices->currentDevice(), nullptr);
  EXPECT_TRUE(devices->hasChosenDevice());
}

// A file plays on Den, which is lost and connected again; the user picks
// Kitchen, and Den leaves the lists before its stop is reported. Kitchen is
// the TV all the same: the menu shows it, and a file chosen then plays
// there. Only the user unsets a pick.
TEST_F(TVChoice, APickIsNotUnsetByTheLossOfTheTVBeingStopped) {
  PlayFileVC* files = playAClipOnDen();
  ASSERT_NE(files, nullptr);
  const auto den = devices->currentDevice();
  const auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  devices->relist({den, kitchen});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
  raiseSDKAlert("Den is no longer available", "", kSDKAlertTypePlaybackFailure,
                CRVNAlertSubject::lostDevice("uuid-den", "Den"));
  ASSERT_TRUE(processEventsUntil([&] { return controller->reconnectionNotice()->isTold(); }));
  ASSERT_NO_FATAL_FAILURE(choose(controller->devicePopup(), 1));
  ASSERT_TRUE(processEventsUntil([&] { return media->stops == 1; }));
  devices->relist({kitchen});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 1; }));
  settle();
  EXPECT_EQ(devices->currentDevice(), kitchen);
  EXPECT_EQ(controller->devicePopup()->currentIndex(), 0);

  chooseFile((clipFolder.path() / "clip.mp4").string());
  // A Cast device takes the file 4 s after the stop; then 0.1 s to hand it on.
  ASSERT_TRUE(processEventsUntil([&] {
    clock->advance(seconds(0.1));
    return media->plays.size() == 2;
  })) << files->mediaPlaybackStatusLabel()->text().toStdString();
  EXPECT_EQ(files->fileDevice(), kitchen);
  EXPECT_EQ(devices->currentDevice(), kitchen);
}

// With several TVs listed and none chosen, Start and a file to play ask the
// user to choose the TV and send nothing anywhere; once the user has chosen,
// the tabs forget that they asked.
TEST_F(TVChoice, WithSeveralTVsListedStartAndAFileWaitForTheUsersChoice) {
  auto den = makeDevice("Den TV", "uuid-5566");
  devices->announce({makeDevice("Den TV\u2060", "uuid-7788"), den});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
  ASSERT_TRUE(
      processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(tab->messageField()->isVisible());
  EXPECT_EQ(tab->messageField()->text(), QString::fromUtf8(texts::kNoTVChosenText));
  PlayFileVC* files = openPlayFileTab();
  ASSERT_NE(files, nullptr);
  chooseFile("/nonexistent/clip.mp4");
  EXPECT_EQ(files->mediaPlaybackStatusLabel()->text(), QString::fromUtf8(texts::kNoTVChosenForFileText));
  EXPECT_TRUE(media->plays.empty());
  EXPECT_EQ(devices->currentDevice(), nullptr);

  choose(controller->devicePopup(), 1);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == den; }));
  EXPECT_TRUE(processEventsUntil([&] { return !files->mediaPlaybackStatusLabel()->isVisible(); }));
  EXPECT_TRUE(media->plays.empty());
  EXPECT_EQ(engine->startCalls, 0);
}
