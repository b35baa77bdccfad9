// The popover, device menu, mirroring and play-a-file tabs, driven as a user
// drives them: controls found by name, mouse clicks, bounded waits.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <boost/url/parse.hpp>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine/ApplicationFolders.h"
#include "app/engine/AudioDriverManager.h"
#include "app/engine/MediaConverter.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QtMainQueue.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/WindowList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/paths/Paths.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/app/ui/ShownAlerts.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/app/ui/WindowsTestFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestWindow.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using namespace crvn::test;

namespace {

QStringList items(QComboBox* popup) {
  QStringList result;
  for (int i = 0; i < popup->count(); ++i) result << popup->itemText(i);
  return result;
}

// A text for the user of this desktop names none of the other system's
// settings or hardware.
void expectTextsOfThisDesktop(const QString& text) {
  for (const char* other : {"Mac", "System Preferences", "Security & Privacy", "signed software"})
    EXPECT_FALSE(text.contains(QLatin1String(other))) << other << " in: " << text.toStdString();
}

}  // namespace

TEST_F(WindowsTest, WithoutADeviceThePopoverShowsTheHelpAndSearches) {
  EXPECT_EQ(controller->currentSubview(), controller->deviceDetectionHelpSubview());
  EXPECT_GE(media->reloads, 1);
  EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Currently idle"));
  EXPECT_EQ(controller->statusItemImageName(), QStringLiteral("MenubarIcon"));
  EXPECT_FALSE(controller->otherDevicesPopup()->isVisible());
}

// The device layer's alerts carry a device's name, and a renderer's own
// error text: both are shown on one line, as the device menu shows a name.
TEST_F(WindowsTest, TheDeviceLayersAlertsShowAPeersTextAsNamesAreShown) {
  struct Case {
    std::string title, message;
    QString shownTitle, shownMessage;
  };
  const Case cases[] = {
      {"Error occurred",
       "There was a problem starting playback on Kitchen\tTV. You may have to restart it and try again.",
       "Error occurred",
       "There was a problem starting playback on Kitchen TV. You may have to restart it and try again."},
      // A renderer's SOAP fault, "title|...|message", is its own text.
      {"Den\r\nsays", "Not\x1b[2J\u202E\nplayable\n", "Den says", "Not[2J playable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    raiseSDKAlert(c.title, c.message, kSDKAlertTypeDevice);
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alertText(alert, "alertMessage"), c.shownTitle);
    EXPECT_EQ(alertText(alert, "alertInformativeText"), c.shownMessage);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
}

// A wheel notch over a closed list, or a key that would step it to another
// entry, never changes what is mirrored or which TV is used: the keys open
// the list, where only a pick counts.
TEST_F(WindowsTest, AStrayWheelNotchOrKeyOnAClosedListChangesNothing) {
  auto den = test::makeDevice("Den", "uuid-den");
  devices->announce({den, test::makeDevice("Kitchen", "uuid-kitchen")},
                    {test::makeDevice("Living Room", "uuid-dlna", CRVNRendererType::DLNA, "SonyTV")});
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->devicePopup()->count() == 5; }));
  choose(controller->devicePopup(), 0);
  ASSERT_TRUE(test::processEventsUntil([&] { return devices->currentDevice() == den; }));
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  auto notes = TestWindow::open(20, 20, 400, 300, 0x20C040, "Notes");
  ASSERT_TRUE(notes);
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  tab->refreshMirroringSourcePopup();
  const uint32_t display = engine->capturedDisplayID();
  for (QComboBox* list : {tab->sourcePopup(), controller->devicePopup(), controller->otherDevicesPopup()}) {
    SCOPED_TRACE(list->objectName().toStdString());
    ASSERT_GE(list->count(), 2);
    const int index = list->currentIndex();
    QSignalSpy picks(list, &QComboBox::activated);
    const QPointF centre = QRectF(list->rect()).center();
    for (const int notch : {-120, 120, 120}) {
      QWheelEvent wheel(centre, list->mapToGlobal(centre), QPoint(), QPoint(0, notch), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(list, &wheel);
    }
    EXPECT_EQ(list->currentIndex(), index);
    // "K" and "L" begin the names of TVs.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_K, Qt::Key_L}) {
      QTest::keyClick(list, key);
      ASSERT_TRUE(test::processEventsUntil([&] { return list->view()->isVisible(); })) << key;
      QTest::keyClick(list->view(), Qt::Key_Escape);
      ASSERT_TRUE(test::processEventsUntil([&] { return !list->view()->isVisible(); }));
    }
    EXPECT_EQ(list->currentIndex(), index);
    EXPECT_EQ(picks.count(), 0);
  }
  EXPECT_EQ(devices->currentDevice(), den);
  EXPECT_TRUE(urls->empty());
  EXPECT_EQ(engine->capturedWindowNumber(), -1);
  EXPECT_EQ(engine->capturedDisplayID(), display);
}

TEST_F(WindowsTest, StartAndStopFollowTheEngine) {
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  QPushButton* start = byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring"));
  click(start);
  EXPECT_EQ(engine->startCalls, 1);
  EXPECT_EQ(devices->setCurrentCalls, 2);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->progressIndicator()->isVisible(); }));
  EXPECT_FALSE(start->isVisible());
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->appStatusField()->text() == QStringLiteral("Starting : Den (00:00:00)"); }));

  engine->setState(MirroringEngineState::mirroring);
  // A change reported on another thread reaches the status line on the main queue.
  std::thread([this] { engine->setDuration(3725); }).join();
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->appStatusField()->text() == QStringLiteral("Mirroring : Den (01:02:05)"); }));
  EXPECT_EQ(controller->statusItemImageName(), QStringLiteral("MenubarIcon-Active"));
  ASSERT_TRUE(test::processEventsUntil([&] { return start->isVisible() && start->text() == QStringLiteral("Stop Mirroring"); }));
  EXPECT_EQ(start->accessibleName(), QStringLiteral("Stop Mirroring"));

  click(start);
  EXPECT_EQ(engine->stopCalls, 1);
  engine->finishStop();
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->appStatusField()->text() == QStringLiteral("Currently idle"); }));
  EXPECT_EQ(start->text(), QStringLiteral("Start Mirroring"));
}

TEST_F(WindowsTest, AStartWhoseChecksNeverAnswerIsGivenUp) {
  useFakeClock();
  devices->nativePlayerExists = true;
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  ASSERT_EQ(devices->installedQuestions.size(), 1u);
  MirroringScreenVC* tab = mirroringTab();
  EXPECT_TRUE(tab->progressIndicator()->isVisible());
  clock->advance(MainViewController::kStartChecksTimeout);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->startStopButton()->isVisible(); }));
  EXPECT_FALSE(tab->progressIndicator()->isVisible());
  EXPECT_TRUE(tab->messageField()->isVisible());
  // The late answer no longer starts anything.
  devices->installedQuestions.front()(true);
  QApplication::processEvents();
  EXPECT_EQ(engine->startCalls, 0);
}

TEST_F(WindowsTest, EngineFailuresShowTheirAlertsInThePopover) {
  struct Case {
    int code;
    QString message;
    QString informativeStart;
  };
  const Case cases[] = {
      {101, QStringLiteral("Failed playback at <no device>."), QStringLiteral("Please try again. If mirroring")},
      {102, QStringLiteral("Failed playback at <no device>."), QStringLiteral("Please try again. If mirroring")},
      {103, QStringLiteral("Failed playback at <no device>."), QStringLiteral("It looks like the TV cannot reach")},
      {104, QStringLiteral("Failed playback at <no device>."), QStringLiteral("The connection between your computer")},
      {int(MirroringErrorCode::startEndedByDevice), QStringLiteral("Failed playback at <no device>."),
       QStringLiteral("Please try again. If mirroring")},
      {int(MirroringErrorCode::capturedWindowClosed), QStringLiteral("The mirrored window is no longer shown"),
       QStringLiteral("Mirroring has stopped because the window you were mirroring is no longer shown "
                      "(closed or minimised).")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Posted from the engine's thread.
    std::thread([code = c.code] {
      NotificationCenter::defaultCenter().post(
          Notification(MirroringEngineErrorNotification, Dict{{kMirroringErrorCodeKey, code}}));
    }).join();
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(controller->currentSubview(), alert);
    EXPECT_EQ(alertText(alert, "alertMessage"), c.message);
    const QString informative = alertText(alert, "alertInformativeText");
    EXPECT_TRUE(informative.startsWith(c.informativeStart));
    expectTextsOfThisDesktop(informative);
    if (c.code == 103) {
      // The firewall must let the TV reach the servers' ports.
      EXPECT_TRUE(informative.contains(QStringLiteral("8080 to 8090")));
      EXPECT_TRUE(informative.contains(QStringLiteral("9001 to 9010")));
    }
    ASSERT_EQ(alert->buttonCount(), 1);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
    EXPECT_EQ(controller->currentSubview(), controller->deviceDetectionHelpSubview());
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
  // Other codes show nothing.
  NotificationCenter::defaultCenter().post(Notification(MirroringEngineErrorNotification, Dict{{kMirroringErrorCodeKey, 107}}));
  QApplication::processEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);
}

// Without a tray icon the popover is the only window: closing it leaves it
// in the task bar, and an alert brings it back.
TEST_F(WindowsTest, ThePopoverGoesToTheTaskBarAndAnAlertBringsItBack) {
  ASSERT_FALSE(controller->popover().isPopup());
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  engine->setState(MirroringEngineState::mirroring);
  // The TV plays: the popover closes by itself.
  media->report(CRVNDeviceTransportState::Playing);
  ASSERT_TRUE(test::processEventsUntil([&] { return popover()->isMinimized(); }));
  EXPECT_TRUE(popover()->isVisible());
  EXPECT_FALSE(controller->isPopoverShown());

  // The device layer's alert, raised on its own thread, opens the popover.
  std::thread([] {
    NotificationCenter::defaultCenter().post(Notification(
        SDKAlertNotification, Dict{{kSDKAlertTitleKey, Value(std::string("Den is no longer available"))},
                                   {kSDKAlertMessageKey, Value(std::string())},
                                   {kSDKAlertTypeKey, Value(int32_t(1))}}));
  }).join();
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Den is no longer available"));
  EXPECT_TRUE(controller->isPopoverShown());
  EXPECT_FALSE(popover()->isMinimized());
  EXPECT_EQ(controller->currentSubview(), alert);
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));

  // The result of a log upload is the diagnostics panel's to tell.
  NotificationCenter::defaultCenter().post(Notification(
      SDKAlertNotification, Dict{{kSDKAlertTitleKey, Value(std::string("CorvaneTV log file not sent."))},
                                 {kSDKAlertMessageKey, Value(std::string("Please try again later."))},
                                 {kSDKAlertTypeKey, Value(int32_t(kSDKAlertTypeLogUpload))}}));
  QApplication::processEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);
}

// The Cast receiver is lost during a file's playback: the notice above the
// tab says that it is connected again, the later reports of the same loss add
// no alert, and the file goes on meanwhile; when the device layer gives up,
// the playback ends, and the alert and the tab say why.
TEST_F(WindowsTest, AFilesPlaybackEndsWithItsDeviceAndTheUserHearsWhy) {
  PlayFileVC* tab = playAClipOnDen();
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->appStatusField()->text() == QStringLiteral("Playing file at Den (00:00:00)"); }));

  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den");
  test::ShownAlerts shown(*controller);
  ASSERT_TRUE(shown.watching());
  raiseSDKAlert("Den is no longer available", "Please make sure the TV is switched on.",
                kSDKAlertTypePlaybackFailure, lostDen);
  devices->makeCurrent(nullptr);
  raiseSDKAlert("Selected Media Renderer is no longer available.", "", kSDKAlertTypeDevice, lostDen);
  raiseSDKAlert("Den is no longer available", "Please make sure the TV is switched on.",
                kSDKAlertTypePlaybackFailure, lostDen);
  // An alert that comes the slowest way, after them: the only one.
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::capturedWindowClosed)}}));
  ASSERT_TRUE(test::processEventsUntil([&] { return !shown.titles().isEmpty(); }));
  EXPECT_EQ(shown.titles(), QStringList{QString::fromUtf8(texts::kMirroredWindowNotShownMessage)})
      << shown.text();
  click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
  EXPECT_EQ(controller->reconnectionNotice()->titleField()->text(), QStringLiteral("Reconnecting to Den…"));
  EXPECT_TRUE(controller->reconnectionNotice()->isVisible());
  EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Reconnecting to Den…"));
  EXPECT_TRUE(controller->isPopoverShown());
  EXPECT_TRUE(tab->isPlayingFile());
  EXPECT_TRUE(tab->stopButton()->isVisible());

  CRVNAlertSubject givenUp = lostDen;
  givenUp.kind = CRVNAlertSubject::Kind::general;
  const std::string title = "The file stopped playing on Den";
  const std::string message = "The connection to the TV was lost and could not be restored.";
  raiseSDKAlert(title, message, kSDKAlertTypePlaybackFailure, givenUp);
  media->report(CRVNDeviceTransportState::Stopped);
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->appStatusField()->text() == QStringLiteral("Currently idle"); }));
  EmbeddedAlert* alert = controller->currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_FALSE(controller->reconnectionNotice()->isVisible());
  EXPECT_EQ(alertText(alert, "alertMessage"), QString::fromStdString(title));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromStdString(message));
  EXPECT_FALSE(tab->isPlayingFile());
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
  EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), QString::fromStdString(title + "\n" + message));
}

// A failed playback of a file is told as the file's; when its TV is gone right
// after, the tab says that the TV is gone instead.
TEST_F(WindowsTest, AFileWhosePlaybackFailsAsItsTVGoesTellsThatTheTVIsGone) {
  PlayFileVC* tab = playAClipOnDen();
  ASSERT_NE(tab, nullptr);
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::rendererPlaybackFailed)}}));
  ASSERT_TRUE(test::processEventsUntil([&] { return !tab->isPlayingFile(); }));
  media->report(CRVNDeviceTransportState::Stopped);
  ASSERT_TRUE(test::processEventsUntil([&] {
    return tab->mediaPlaybackStatusLabel()->text() == QStringLiteral("Sorry, cannot play the file");
  }));
  devices->makeCurrent(nullptr);
  EXPECT_TRUE(test::processEventsUntil(
      [&] { return tab->mediaPlaybackStatusLabel()->text() == QString::fromUtf8(texts::kFileTVGoneText); }));
}

TEST_F(WindowsTest, AReplacedAlertStillHearsOfItsEnd) {
  std::vector<int> first;
  std::vector<int> second;
  controller->showAlertWithMessageText("One", "", MainViewController::Style::informational, {"A", "B"}, "",
                                       [&](int response) { first.push_back(response); });
  ASSERT_NE(waitForAlert(*controller), nullptr);
  controller->showAlertWithMessageText("Two", "", MainViewController::Style::warning, {"C", "D"}, "",
                                       [&](int response) { second.push_back(response); });
  ASSERT_TRUE(test::processEventsUntil([&] { return !first.empty(); }));
  EXPECT_EQ(first, std::vector<int>{EmbeddedAlert::kReplacedResponse});
  EmbeddedAlert* alert = controller->currentAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Two"));
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("D")));
  EXPECT_EQ(second, std::vector<int>{1001});
  EXPECT_EQ(first.size(), 1u);
}

TEST_F(WindowsTest, ThePairingPinIsMaskedAndSentToTheDevice) {
  devices->nativePlayerExists = true;
  auto device = test::makeDevice("Den", "uuid-den");
  withCurrentDevice(device);
  std::vector<int> responses;
  controller->showPinAlertWithMessageText("Enter pairing pin", "", MainViewController::Style::informational, {"Connect"}, "",
                                          [&](int response) { responses.push_back(response); });
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  QLineEdit* field = byAccessibleName<QLineEdit>(alert, QStringLiteral("Enter Pin"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  QPushButton* connect = byAccessibleName<QPushButton>(alert, QStringLiteral("Connect"));
  EXPECT_FALSE(connect->isEnabled());
  field->setFocus();
  QTest::keyClicks(field, "1234");
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_EQ(controller->pinText(), QStringLiteral("1234"));
  click(connect);
  EXPECT_EQ(responses, std::vector<int>{1000});
}

TEST_F(WindowsTest, SwitchingTabsWhileMirroringStopsFirst) {
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  engine->setState(MirroringEngineState::mirroring);
  QApplication::processEvents();
  QTabWidget* tabs = controller->tabView();
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
  EXPECT_EQ(engine->stopCalls, 1);
  EXPECT_EQ(tabs->currentIndex(), 0);
  engine->finishStop();
  ASSERT_TRUE(test::processEventsUntil([&] { return tabs->currentIndex() == 1; }));
  ASSERT_TRUE(test::processEventsUntil([&] { return qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC()); }));
  EXPECT_EQ(UserDefaults::standard().integerForKey(MainViewController::kLastUsedMainWindowTab), 1);
}

TEST_F(WindowsTest, ThePlayFileTabRemuxesPlaysPausesAndStops) {
  useFakeClock();
  test::TempDir folder;
  const std::string mkv = (folder.path() / "clip.mkv").string();
  ASSERT_TRUE(test::writeTestClip(mkv, 2));
  MediaConverter::sharedInstance().setCodecSupport(devices);
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  PlayFileVC* tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);

  chooseFile(mkv);
  // The remux runs in the background; the play call follows 0.1 s later.
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->temporaryRemuxedFiles().size() == 1 && tab->stopButton()->isVisible(); }));
  clock->advance(seconds(0.1));
  ASSERT_TRUE(test::processEventsUntil([&] { return media->plays.size() == 1; }));
  const QString copy = tab->dlnaFilePath();
  EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("media")));
  EXPECT_TRUE(std::filesystem::exists(copy.toStdString()));
  EXPECT_EQ(media->plays[0].url, QUrl::fromLocalFile(copy).toString().toStdString());
  EXPECT_EQ(media->plays[0].location, QFileInfo(copy).absolutePath().toStdString());
  EXPECT_EQ(media->plays[0].duration, 2.0);
  EXPECT_TRUE(tab->isPlayingFile());

  media->report(CRVNDeviceTransportState::Playing);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->playPauseMediaFileButton()->isVisible(); }));
  EXPECT_FALSE(tab->trackPositionSlider()->isEnabled());  // no duration yet
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return controller->appStatusField()->text() == QStringLiteral("Playing file at Den (00:00:00)"); }));
  // Position reports move the slider without seeking; the user's keys seek
  // once, a second after the last press.
  QSlider* slider = tab->trackPositionSlider();
  media->report(1.0, 10.0);
  ASSERT_TRUE(test::processEventsUntil([&] { return slider->value() == 10; }));
  EXPECT_TRUE(slider->isEnabled());
  clock->advance(seconds(1.0));
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(byAccessibleName<QLabel>(popover(), QStringLiteral("Position text"))->text(),
            QStringLiteral("00:00:01 / 00:00:10"));
  clock->advance(seconds(0.9));
  EXPECT_TRUE(media->seeks.empty());
  clock->advance(seconds(0.1));
  ASSERT_TRUE(test::processEventsUntil([&] { return !media->seeks.empty(); }));
  EXPECT_EQ(media->seeks, std::vector<double>{1.2});
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Pause")));
  EXPECT_EQ(media->pauses, 1);
  EXPECT_FALSE(tab->trackPositionSlider()->isEnabled());

  // A stop whose Stopped report never comes completes after its time-out.
  bool stopped = false;
  controller->stopActivitiesWithCompletionBlock([&] { stopped = true; });
  EXPECT_EQ(media->stops, 1);
  EXPECT_FALSE(stopped);
  clock->advance(PlayFileVC::kStopReportTimeout);
  ASSERT_TRUE(test::processEventsUntil([&] { return stopped; }));
  EXPECT_FALSE(std::filesystem::exists(copy.toStdString()));
  EXPECT_FALSE(tab->isPlayingFile());
}

TEST_F(WindowsTest, AnUnreadableFileIsRefused) {
  test::TempDir folder;
  const std::string bad = (folder.path() / "broken.mkv").string();
  { std::ofstream(bad) << "not a movie"; }
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  PlayFileVC* tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);
  chooseFile(bad);
  ASSERT_TRUE(test::processEventsUntil([&] {
    return tab->mediaPlaybackStatusLabel()->text() ==
           QStringLiteral("Sorry, this file is not supported\nThe file cannot be read as a media file.");
  }));
  EXPECT_TRUE(tab->mediaPlaybackStatusLabel()->isVisible());
  EXPECT_TRUE(media->plays.empty());
}

// A file whose streams the TV cannot play is refused with the stream and its codec named.
TEST_F(WindowsTest, ARefusedFileNamesTheStreamTheTVCannotPlay) {
  struct Case {
    const char* name;
    const char* encoding;
    const char* reason;
  };
  const Case cases[] = {
      {"opus.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a libopus",
       "The TV cannot play the audio stream 1 (Opus (Opus Interactive Audio Codec))."},
      {"ffv1.mkv", "-c:v ffv1 -c:a aac",
       "The TV cannot play the video stream 0 (FFmpeg video codec #1, 320x240, 25.00 frames per second)."},
      {"sound.mka", "-vn -c:a aac", "The file has no video stream."},
  };
  MediaConverter::sharedInstance().setCodecSupport(devices);
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  PlayFileVC* tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);
  test::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder.path() / c.name).string();
    int status = -1;
    test::commandOutput(
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                    "-i sine=frequency=440:sample_rate=48000 -t 1 ") +
            c.encoding + " '" + path + "'",
        &status);
    ASSERT_EQ(status, 0);
    chooseFile(path);
    const QString expected =
        QStringLiteral("Sorry, this file is not supported\n") + QString::fromUtf8(c.reason);
    ASSERT_TRUE(test::processEventsUntil([&] { return tab->mediaPlaybackStatusLabel()->text() == expected; }))
        << tab->mediaPlaybackStatusLabel()->text().toStdString();
    EXPECT_TRUE(tab->mediaPlaybackStatusLabel()->isVisible());
  }
  EXPECT_TRUE(media->plays.empty());
}

TEST_F(WindowsTest, AFileChosenWhileTheFormerIsRemuxedReplacesIt) {
  useFakeClock();
  test::TempDir folder;
  const std::string mkv = (folder.path() / "first.mkv").string();
  const std::string bad = (folder.path() / "second.mkv").string();
  ASSERT_TRUE(test::writeTestClip(mkv, 2));
  { std::ofstream(bad) << "not a movie"; }
  const auto mediaFolder = ApplicationFolders::httpServerRootDirectory();
  ASSERT_TRUE(mediaFolder);
  const auto mediaFiles = [&] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(*mediaFolder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto filesBefore = mediaFiles();
  MediaConverter::sharedInstance().setCodecSupport(devices);
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  PlayFileVC* tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);

  // The first file is being remuxed when the user picks a second one, which is refused.
  chooseFile(mkv);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->temporaryRemuxedFiles().size() == 1; }));
  chooseFile(bad);
  // The second probe runs after the first remux: its answer comes after the remux's.
  const QString refused = QStringLiteral("Sorry, this file is not supported\nThe file cannot be read as a media file.");
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->mediaPlaybackStatusLabel()->text() == refused; }));
  clock->advance(seconds(0.1));
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_TRUE(media->plays.empty());
  EXPECT_FALSE(tab->isPlayingFile());
  EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), refused);
  // The copy of the first file is not left behind in the media folder.
  EXPECT_EQ(mediaFiles(), filesBefore);
}

TEST_F(WindowsTest, AFileOfAnyNameIsHandedOverAsTheFileUrlOfItsPath) {
  useFakeClock();
  test::TempDir folder;
  const std::string plain = (folder.path() / "clip.mp4").string();
  ASSERT_TRUE(test::writeTestClip(plain, 1));
  // A name with blanks, a non-ASCII letter and characters that have a meaning in a URL.
  const std::filesystem::path named = folder.path() / "Our holiday \u00e9t\u00e9 #1 50%?.mp4";
  std::filesystem::rename(plain, named);
  MediaConverter::sharedInstance().setCodecSupport(devices);
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  PlayFileVC* tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);
  chooseFile(named.string());
  // An MP4 file with sound is played from where it is.
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->stopButton()->isVisible(); }));
  EXPECT_TRUE(tab->temporaryRemuxedFiles().empty());
  clock->advance(seconds(0.1));
  ASSERT_TRUE(test::processEventsUntil([&] { return media->plays.size() == 1; }));
  // The device layer reads a URI; its path, decoded, is the file's.
  const auto url = boost::urls::parse_uri(media->plays[0].url);
  ASSERT_TRUE(url) << media->plays[0].url;
  EXPECT_EQ(url->scheme(), "file");
  EXPECT_EQ(std::string(url->path()), named.string());
  EXPECT_EQ(media->plays[0].location, folder.path().string());
}

TEST_F(WindowsTest, PositionTexts) {
  EXPECT_EQ(PlayFileVC::trackPositionText(65.4, 0), QStringLiteral("00:01:05/-:-:-"));
  EXPECT_EQ(PlayFileVC::trackPositionText(360000, 3725), QStringLiteral("100:00:00 / 01:02:05"));
  EXPECT_EQ(PlayFileVC::trackPositionText(0, 0), QString());
}

TEST_F(WindowsTest, AnEarlierConnectingTimerNeverActsOnALaterOne) {
  useFakeClock();
  auto samsung = test::makeDevice("Lounge", "uuid-samsung", CRVNRendererType::NativeApp, "SamsungTV");
  samsung->setProductCap(std::string("Y2015"));
  withCurrentDevice(samsung);
  media->report(CRVNDeviceTransportState::Transitioning);
  QApplication::processEvents();
  clock->advance(seconds(3));
  media->report(CRVNDeviceTransportState::Buffering);
  media->report(CRVNDeviceTransportState::Transitioning);
  QApplication::processEvents();
  // The first timer was due at 7 s: it no longer shows anything.
  clock->advance(seconds(4.5));
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);
  clock->advance(seconds(2.5));
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Allow Connection with TV"));
  // Playing removes it.
  media->report(CRVNDeviceTransportState::Playing);
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
}

TEST_F(WindowsTest, ObserversRegisterOnceWhateverTheTabSwitches) {
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  const size_t observers = NotificationCenter::defaultCenter().observerCount();
  QTabWidget* tabs = controller->tabView();
  for (int round = 0; round < 3; ++round) {
    for (int tab : {1, 0}) {
      QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
      ASSERT_EQ(tabs->currentIndex(), tab);
    }
    controller->toggleMainWindowPopover();
    controller->toggleMainWindowPopover();
  }
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), observers);
  // One engine change, one refresh of the start button's title.
  engine->setState(MirroringEngineState::mirroring);
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->startStopButton()->text() == QStringLiteral("Stop Mirroring"); }));
  int alerts = 0;
  std::thread([] {
    NotificationCenter::defaultCenter().post(Notification(MirroringEngineErrorNotification, Dict{{kMirroringErrorCodeKey, 104}}));
  }).join();
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    if (controller->currentAlert() != alert) ++alerts;
  }
  EXPECT_EQ(alerts, 0) << "a second alert replaced the first";
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Failed playback at Den."));
}

TEST_F(WindowsTest, ASamsungTelevisionThatHasNotAllowedTheComputerAsksForItAndTheStartGoesOnOnceAllowed) {
  useFakeClock();
  devices->nativePlayerExists = true;
  auto tv = std::make_shared<SamsungTestDevice>("SamsungTV", "Y2016");
  withCurrentDevice(tv);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  ASSERT_EQ(devices->installedQuestions.size(), 1u);
  EXPECT_EQ(controller->currentAlert(), nullptr);
  clock->advance(MirroringScreenVC::kAllowConnectionCheckDelay);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Allow Connection with TV"));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromUtf8(texts::kAllowConnectionText));
  // The television allows the computer; the answer finds it connected and the checks run again.
  tv->connected = true;
  devices->installedQuestions[0](true);
  ASSERT_TRUE(test::processEventsUntil([&] { return devices->installedQuestions.size() == 2u; }));
  devices->installedQuestions[1](true);
  ASSERT_TRUE(test::processEventsUntil([&] { return engine->startCalls == 1; }));
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
}

TEST_F(WindowsTest, ASamsungReceiverAppThatIsNotConnectedShowsTheAllowAlertAndStartsNothing) {
  auto tv = std::make_shared<SamsungTestDevice>("SamsungTVNative", "Y2015");
  tv->connected = true;
  withCurrentDevice(tv);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Allow Connection with TV"));
  EXPECT_TRUE(devices->installedQuestions.empty());
  EXPECT_EQ(engine->startCalls, 0);
}

TEST_F(WindowsTest, TheTabTellsHowToAllowARefusedComputerOnceForEachAllowRequest) {
  useFakeClock();
  auto tv = std::make_shared<SamsungTestDevice>("SamsungTV", "Y2013 Y2016");
  withCurrentDevice(tv);
  auto refuse = [] {
    std::thread([] {
      NotificationCenter::defaultCenter().post(
          Notification(texts::kRendererUnauthorizedDeviceNotification,
                       Dict{{"ErrorCode", 401}, {"DeviceFriendlyName", "Lounge"}}));
    }).join();
  };
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  clock->advance(MirroringScreenVC::kAllowConnectionCheckDelay);
  EmbeddedAlert* allow = waitForAlert(*controller);
  ASSERT_NE(allow, nullptr);
  ASSERT_EQ(alertText(allow, "alertMessage"), QStringLiteral("Allow Connection with TV"));
  const int reloads = media->reloads;
  refuse();
  ASSERT_TRUE(test::processEventsUntil([&] {
    return controller->currentAlert() && alertText(controller->currentAlert(), "alertMessage") ==
                                             QStringLiteral("Please give the permission on your TV!");
  }));
  // The popover answers the refusal as well; its alert may come last.
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EmbeddedAlert* denied = controller->currentAlert();
  ASSERT_NE(denied, nullptr);
  // Capabilities naming two years: the first row of the table wins.
  EXPECT_TRUE(alertText(denied, "alertInformativeText")
                  .contains(QStringLiteral("‘Settings > Network > AllShare Settings > Content Sharing’")));
  EXPECT_GT(media->reloads, reloads);
  // A second refusal only logs.
  refuse();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(controller->currentAlert(), denied);
}

TEST_F(WindowsTest, TheSourceListIsReadAsItOpensAndNamesDisplaysButNotOurOwnWindows) {
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  QComboBox* sources = tab->sourcePopup();
  // A window opened by another program after the tab was shown.
  auto notes = test::ChildProcess::start({"xterm", "-T", "Notes", "-geometry", "80x24+20+20"}, {});
  ASSERT_NE(notes, nullptr);
  ASSERT_TRUE(test::processEventsUntil([] {
    for (const WindowInfo& window : WindowList::windows())
      if (window.name == "Notes") return true;
    return false;
  }));
  QTest::mouseClick(sources, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return sources->view()->isVisible(); }));
  const QStringList entries = items(sources);
  QTest::keyClick(sources->view(), Qt::Key_Escape);
  notes->stop();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.front(), QStringLiteral("screen (1920 × 1080)"));
  EXPECT_TRUE(entries.contains(QStringLiteral("XTerm - Notes")))
      << entries.join(QStringLiteral(" | ")).toStdString();
  for (const QString& entry : entries)
    EXPECT_FALSE(entry.endsWith(QStringLiteral(" - ") + controller->popover().windowTitle()))
        << entry.toStdString();
}

TEST_F(WindowsTest, TheOpenPanelStartsInTheVideosFolderThenWhereTheLastFileWas) {
  const std::filesystem::path home = paths::homeDirectory();
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / "Films");
  std::filesystem::create_directories(home / "Elsewhere");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Films\"\n";
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  ASSERT_NE(openPlayFileTab(), nullptr);
  // Where the real panel opens; the panel is then cancelled.
  auto panelFolder = [this] {
    PlayFileVC::setFileChooser({});
    QString folder;
    QTimer::singleShot(0, [&folder] {
      test::processEventsUntil(
          [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        folder = dialog->directory().absolutePath();
        dialog->reject();
      }
    });
    click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Choose a Movie File…")));
    return folder;
  };
  EXPECT_EQ(panelFolder(), QString::fromStdString((home / "Films").string()));
  std::ofstream(home / "Elsewhere" / "clip.mp4") << "not a movie";
  auto* tab = qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC());
  ASSERT_NE(tab, nullptr);
  chooseFile((home / "Elsewhere" / "clip.mp4").string());
  ASSERT_TRUE(test::processEventsUntil([&] { return !tab->mediaPlaybackStatusLabel()->text().isEmpty(); }));
  EXPECT_EQ(panelFolder(), QString::fromStdString((home / "Elsewhere").string()));
  std::filesystem::remove(home / ".config/user-dirs.dirs");
}

TEST_F(WindowsTest, TheHelpSaysWhatKeepsTheSearchFromFindingTVs) {
  // These tests run with loopback alone.
  ASSERT_EQ(controller->currentSubview(), controller->deviceDetectionHelpSubview());
  ASSERT_TRUE(test::processEventsUntil([&] {
    return controller->deviceDetectionHelpField()->text().contains(
        QString::fromUtf8(texts::kNoLocalNetworkHelp));
  })) << controller->deviceDetectionHelpField()->text().toStdString();
}

TEST_F(WindowsTest, AgreeingToTheSoundOutputKeepsTheOptionOnAndTheOutputComesBackAfterTheServerDropsIt) {
  ASSERT_NO_FATAL_FAILURE(startSoundServer());
  auto& drivers = AudioDriverManager::sharedInstance();
  withCurrentDevice(test::makeDevice("Den", "uuid-den"));
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  QCheckBox* sound =
      byAccessibleName<QCheckBox>(popover(), QStringLiteral("Play the computer's sound on TV"));
  click(sound);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Install the Audio Driver"));
  const QString informative = alertText(alert, "alertInformativeText");
  expectTextsOfThisDesktop(informative);
  EXPECT_TRUE(informative.contains(QStringLiteral("PulseAudio or PipeWire")));
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("Install")));
  // The driver is added on the sound server's queue; the option follows.
  ASSERT_TRUE(processEventsUntil([&] { return tab->isAudioEnabled(); }));
  EXPECT_TRUE(drivers.isValidAudioDriverInstalled());
  EXPECT_TRUE(sound->isChecked());
  controller->showPopover();

  // The sound server restarts and forgets the output.
  auto sinks = AudioSystem::sinks();
  ASSERT_TRUE(sinks);
  for (const AudioSink& sink : *sinks) {
    if (AudioDriverManager::isAudioDeviceCorvaneDriver(sink)) {
      ASSERT_TRUE(AudioSystem::unloadModule(sink.ownerModule));
    }
  }
  ASSERT_FALSE(drivers.isAudioDriverInstalled());
  tab->refresh();
  EXPECT_TRUE(sound->isChecked());

  // The start adds it again without asking.
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  ASSERT_TRUE(processEventsUntil([&] { return engine->startCalls == 1; }));
  EXPECT_TRUE(drivers.isValidAudioDriverInstalled());
  EXPECT_EQ(controller->currentAlert(), nullptr);

  // Quitting removes the output this run added.
  drivers.removeAddedAudioDriver();
  EXPECT_FALSE(drivers.isAudioDriverInstalled());
  EXPECT_EQ(soundServer->defaultSink(), "test_speakers");
  AudioDriverManager::resetSharedInstanceForTesting();
}

// The output goes at quit; once the user agreed to it, a later run adds it
// again without asking when the option is switched on.
TEST_F(WindowsTest, TheAgreementToTheSoundOutputHoldsForLaterRuns) {
  ASSERT_NO_FATAL_FAILURE(startSoundServer());
  const auto device = test::makeDevice("Den", "uuid-den");
  withCurrentDevice(device);
  const QString option = QStringLiteral("Play the computer's sound on TV");
  click(byAccessibleName<QCheckBox>(popover(), option));
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("Install")));
  ASSERT_TRUE(processEventsUntil([&] { return mirroringTab() && mirroringTab()->isAudioEnabled(); }));
  ASSERT_TRUE(AudioDriverManager::sharedInstance().isValidAudioDriverInstalled());
  EXPECT_TRUE(UserDefaults::standard().boolForKey(AudioDriverManager::kAudioDriverConsentKey));

  struct Run {
    const char* name;
    bool enableAudioAtStart;
  };
  for (const Run& run : {Run{"option off at start", false}, Run{"option on at start", true}}) {
    SCOPED_TRACE(run.name);
    // Quit, and a new run of the program.
    AudioDriverManager::sharedInstance().removeAddedAudioDriver();
    ASSERT_FALSE(AudioDriverManager::sharedInstance().isAudioDriverInstalled());
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::standard().set("enableAudio", run.enableAudioAtStart);
    controller.reset();
    QApplication::processEvents();
    controller = std::make_unique<MainViewController>(WindowServices{engine, devices, media});
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return controller->currentSubview() == controller->mainContentSubview(); }));
    QCheckBox* sound = byAccessibleName<QCheckBox>(popover(), option);
    ASSERT_NE(sound, nullptr);
    if (run.enableAudioAtStart) click(sound);  // off first, as the user turns it off and on again
    click(sound);
    EXPECT_TRUE(processEventsUntil([&] { return mirroringTab()->isAudioEnabled(); }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_TRUE(sound->isChecked());
    EXPECT_TRUE(AudioDriverManager::sharedInstance().isValidAudioDriverInstalled());
  }
  AudioDriverManager::sharedInstance().removeAddedAudioDriver();
  EXPECT_EQ(soundServer->defaultSink(), "test_speakers");
  AudioDriverManager::resetSharedInstanceForTesting();
}

TEST_F(WindowsTest, ASamsungReceiverAppOf2016IsLaunchedOnceAllowedAndStartsWhenConnected) {
  useFakeClock();
  auto tv = std::make_shared<SamsungTestDevice>("SamsungTVNative", "Y2016");
  withCurrentDevice(tv);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  ASSERT_EQ(devices->installedQuestions.size(), 1u);
  clock->advance(MirroringScreenVC::kAllowConnectionCheckDelay);
  EmbeddedAlert* allow = waitForAlert(*controller);
  ASSERT_NE(allow, nullptr);
  click(byAccessibleName<QPushButton>(allow, QStringLiteral("Continue")));
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  // Allowed, but the receiver application has not connected after its launch: asked again.
  tv->connected = true;
  devices->installedQuestions[0](true);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);
  clock->advance(MirroringScreenVC::kNativeAppConnectionCheckDelay);
  allow = waitForAlert(*controller);
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(alertText(allow, "alertMessage"), QStringLiteral("Allow Connection with TV"));
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_EQ(devices->installedQuestions.size(), 1u);
  // Once it is connected, the next start goes through.
  click(byAccessibleName<QPushButton>(allow, QStringLiteral("Continue")));
  tv->nativeAppConnected = true;
  ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")) != nullptr; }));
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  EXPECT_EQ(engine->startCalls, 1);
}
