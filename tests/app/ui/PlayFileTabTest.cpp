// The play-a-file tab after a refused file, with a receiver that reports no
// duration, stopped before the TV took the file, during a new file's start,
// when its TV is gone and back, lost and connected again, after a playback
// that failed on the TV and after one the TV played to its end; and what a
// screen reader reads while a file plays.
#include <QAccessible>
#include <QProgressBar>
#include <QSlider>
#include <cmath>
#include <fstream>

#include "app/engine/MediaConverter.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "tests/app/ui/WindowsTestFixture.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

class PlayFileTab : public WindowsTest {
 protected:
  // Chooses a 2-second clip for the Cast device "Den": it is being handed on.
  void chooseClip() {
    useFakeClock();
    clip = (folder.path() / "clip.mp4").string();
    ASSERT_TRUE(writeTestClip(clip, 2));
    MediaConverter::sharedInstance().setCodecSupport(devices);
    withCurrentDevice(makeDevice("Den", "uuid-den"));
    tab = openPlayFileTab();
    ASSERT_NE(tab, nullptr);
    chooseFile(clip);
    ASSERT_TRUE(processEventsUntil([&] { return tab->stopButton()->isVisible(); }));
  }
  // Hands the clip to "Den"; the TV has reported nothing yet.
  void handClip() {
    ASSERT_NO_FATAL_FAILURE(chooseClip());
    clock->advance(seconds(0.1));
    ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 1; }));
  }
  // Plays the clip until the TV reports Playing.
  void playClip() {
    ASSERT_NO_FATAL_FAILURE(handClip());
    media->report(CRVNDeviceTransportState::Playing);
    ASSERT_TRUE(processEventsUntil([&] { return tab->playPauseMediaFileButton()->isVisible(); }));
  }

  // A new popover and fakes, for the next case of a table.
  void renew() {
    TearDown();
    engine = std::make_shared<FakeEngine>();
    devices = std::make_shared<FakeDevices>();
    media = std::make_shared<FakeMedia>();
    tab = nullptr;
    SetUp();
  }

  TempDir folder;
  std::string clip;
  PlayFileVC* tab = nullptr;
};

// The refusal of a file stays up when the former file's session ends late,
// and Play has nothing to hand on until a playable file is chosen.
TEST_F(PlayFileTab, ARefusedFileStaysRefusedAndPlayHandsNothingOn) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  const std::string bad = (folder.path() / "broken.mp4").string();
  { std::ofstream(bad) << "not a movie"; }
  chooseFile(bad);
  EXPECT_EQ(media->stops, 1);
  media->report(CRVNDeviceTransportState::Stopped);
  // A Cast device takes the next file 4 s after the stop.
  const QString refusal =
      QStringLiteral("Sorry, this file is not supported\nThe file cannot be read as a media file.");
  ASSERT_TRUE(processEventsUntil([&] {
    clock->advance(seconds(0.1));
    return tab->mediaPlaybackStatusLabel()->text() == refusal;
  }));

  // The former session's end is reported once more.
  media->reportAgain(CRVNDeviceTransportState::Stopped);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), refusal);
  EXPECT_TRUE(tab->mediaPlaybackStatusLabel()->isVisible());
  EXPECT_FALSE(tab->playPauseMediaFileButton()->isVisible());
  EXPECT_FALSE(tab->playPauseMediaFileButton()->isEnabled());

  tab->playOrPauseFile();
  clock->advance(seconds(0.1));
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(media->plays.size(), 1u);
  EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), refusal);
}

// A receiver that reports no duration: the position is told as a text, and
// the slider, which could only seek to 0, is off until a duration comes.
TEST_F(PlayFileTab, WithoutADurationThePositionIsToldAndSeekingIsOff) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  QSlider* slider = tab->trackPositionSlider();
  QLabel* position = byAccessibleName<QLabel>(popover(), QStringLiteral("Position text"));
  ASSERT_NE(position, nullptr);
  media->report(65.4, 0);
  ASSERT_TRUE(processEventsUntil([&] { return position->text() == QStringLiteral("00:01:05/-:-:-"); }));
  EXPECT_FALSE(slider->isEnabled());
  slider->setValue(50);
  clock->advance(seconds(1.0));
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_TRUE(media->seeks.empty());

  media->report(66.0, 120.0);
  ASSERT_TRUE(processEventsUntil([&] { return position->text() == QStringLiteral("00:01:06 / 00:02:00"); }));
  EXPECT_TRUE(slider->isEnabled());
  EXPECT_EQ(slider->value(), 55);

  // Positions no clock holds, as a faulty or hostile TV may report them.
  const std::vector<std::pair<double, int>> wild = {{1e30, 100}, {-7.0, 0}, {std::nan(""), 0}};
  for (const auto& [reported, value] : wild) {
    media->report(reported, 120.0);
    ASSERT_TRUE(processEventsUntil([&] { return position->text() == QStringLiteral("00:00:00 / 00:02:00"); }))
        << reported;
    EXPECT_EQ(slider->value(), value) << reported;
    media->report(66.0, 120.0);
    ASSERT_TRUE(processEventsUntil([&] { return slider->value() == 55; }));
  }
}

// A stop right after Play, before the TV has reported the file it was handed
// (a quit does this): the Stopped state of the session before does not end
// it, nor a repeated report of that end; the TV's report of this stop does.
TEST_F(PlayFileTab, AStopBeforeTheTVTookTheFileEndsWithTheTVsReport) {
  ASSERT_NO_FATAL_FAILURE(handClip());
  ASSERT_EQ(media->transportState(), CRVNDeviceTransportState::Stopped);
  bool stopped = false;
  tab->stopPlayingFileWithCompletionBlock([&] { stopped = true; });
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(media->stops, 1);
  EXPECT_FALSE(stopped);
  // The end of the session before, told again as the new one begins.
  media->reportAgain(CRVNDeviceTransportState::Stopped);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_FALSE(stopped);
  media->report(CRVNDeviceTransportState::Playing);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_FALSE(stopped);
  media->report(CRVNDeviceTransportState::Stopped);
  EXPECT_TRUE(processEventsUntil([&] { return stopped; }));
}

// The user's stop while the TV has not answered the file yet: the tab leaves
// its starting state at once, as the top line does; the stop's completion
// still waits for the TV's report.
TEST_F(PlayFileTab, AStopDuringTheStartLeavesTheStartingStateAtOnce) {
  ASSERT_NO_FATAL_FAILURE(handClip());
  auto* progress = tab->findChild<QProgressBar*>(QStringLiteral("mediaPlaybackProgressIndicator"));
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(progress->isVisible());
  ASSERT_EQ(tab->mediaPlaybackStatusLabel()->text(), QStringLiteral("Starting playback on TV…"));
  bool stopped = false;
  tab->stopPlayingFileWithCompletionBlock([&] { stopped = true; });
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(media->stops, 1);
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(tab->mediaPlaybackStatusLabel()->isVisible());
  EXPECT_FALSE(tab->stopButton()->isVisible());
  EXPECT_TRUE(tab->playPauseMediaFileButton()->isVisible());
  EXPECT_TRUE(tab->playPauseMediaFileButton()->isEnabled());
  EXPECT_EQ(tab->playPauseMediaFileButton()->text(), QStringLiteral("Play"));
  EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Currently idle"));
  EXPECT_FALSE(stopped);
  media->report(CRVNDeviceTransportState::Playing);
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  media->report(CRVNDeviceTransportState::Stopped);
  EXPECT_TRUE(processEventsUntil([&] { return stopped; }));
}

// A file taken again while it plays: until the TV reports the new start, the
// top line shows no position of the playback before.
TEST_F(PlayFileTab, DuringANewStartTheTopLineShowsNoPositionOfThePlaybackBefore) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  media->report(65.0, 120.0);
  ASSERT_TRUE(processEventsUntil([&] {
    return controller->appStatusField()->text() == QStringLiteral("Playing file at Den (00:01:05)");
  }));
  chooseFile(clip);
  media->report(CRVNDeviceTransportState::Stopped);
  // A Cast device takes the file 4 s after the stop; then 0.1 s to hand it on.
  ASSERT_TRUE(processEventsUntil([&] {
    clock->advance(seconds(0.1));
    return media->plays.size() == 2;
  }));
  ASSERT_TRUE(processEventsUntil([&] { return tab->isPlayingFile(); }));
  EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Starting playback on TV…"));
  media->report(CRVNDeviceTransportState::Playing);
  media->report(1.0, 120.0);
  EXPECT_TRUE(processEventsUntil([&] {
    return controller->appStatusField()->text() == QStringLiteral("Playing file at Den (00:00:01)");
  }));
}

// Until the TV plays the file it was handed, the top line says what the tab
// says, that the playback starts; a TV that reports it loads the file changes
// nothing yet. Once it plays (or holds the file paused), the top line names
// the TV.
TEST_F(PlayFileTab, TheTopLineNamesTheTVOnlyOnceItPlaysTheFile) {
  struct Row {
    CRVNDeviceTransportState state;
    const char* topLine;
  };
  const std::vector<Row> rows{{CRVNDeviceTransportState::Playing, "Playing file at Den (00:00:00)"},
                              {CRVNDeviceTransportState::Paused, "Paused file at Den (00:00:00)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.topLine);
    renew();
    ASSERT_NO_FATAL_FAILURE(handClip());
    ASSERT_TRUE(processEventsUntil([&] { return tab->isPlayingFile(); }));
    EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), QStringLiteral("Starting playback on TV…"));
    EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Starting playback on TV…"));
    for (const auto loading :
         {CRVNDeviceTransportState::Transitioning, CRVNDeviceTransportState::Buffering}) {
      media->report(loading);
      for (int i = 0; i < 10; ++i) QApplication::processEvents();
      EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Starting playback on TV…"));
    }
    media->report(row.state);
    EXPECT_TRUE(processEventsUntil(
        [&] { return controller->appStatusField()->text() == QString::fromUtf8(row.topLine); }));
  }
}

// The TV a file plays on is gone from the lists (another family's device,
// which nothing connects to again): the alert says so in the file's words,
// not the mirroring's; when the TV is listed again the alert goes, and the
// tab offers the same file with its Play button.
TEST_F(PlayFileTab, AFileWhoseTVIsGoneAndBackIsOfferedAgain) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  const auto den = devices->currentDevice();
  den->setHost("10.0.0.5");
  raiseSDKAlert("Den is no longer available", "", kSDKAlertTypeDevice,
                CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5"));
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Den is no longer available"));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromUtf8(texts::kFileTVGoneText));
  devices->announce({});
  devices->makeCurrent(nullptr);
  media->reportAgain(CRVNDeviceTransportState::Stopped);
  ASSERT_TRUE(processEventsUntil(
      [&] { return tab->mediaPlaybackStatusLabel()->text() == QString::fromUtf8(texts::kFileTVGoneText); }));
  EXPECT_FALSE(tab->isPlayingFile());

  devices->announce({den});
  devices->makeCurrent(den);
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  ASSERT_TRUE(processEventsUntil([&] { return tab->playPauseMediaFileButton()->isVisible(); }));
  EXPECT_TRUE(tab->playPauseMediaFileButton()->isEnabled());
  EXPECT_EQ(tab->playPauseMediaFileButton()->text(), QStringLiteral("Play"));
  EXPECT_FALSE(tab->mediaPlaybackStatusLabel()->isVisible());
  QLabel* fileName = byAccessibleName<QLabel>(popover(), QStringLiteral("File name"));
  ASSERT_NE(fileName, nullptr);
  EXPECT_EQ(fileName->text(), QStringLiteral("clip.mp4"));
  click(tab->playPauseMediaFileButton());
  clock->advance(seconds(0.1));
  ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 2; }));
  EXPECT_EQ(media->plays[1].url, media->plays[0].url);
}

// The Cast sender loses the TV a file plays on and connects to it again: the
// tab neither stops the file nor stops serving it, also when the TV leaves
// the lists meanwhile, and stays in view; the notice that says so stays
// until the play runs again.
TEST_F(PlayFileTab, AFileGoesOnWhileTheLostCastTVIsConnectedAgain) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  const auto den = devices->currentDevice();
  den->setHost("10.0.0.5");
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  raiseSDKAlert("Den is no longer available", "Please make sure the TV is switched on.",
                kSDKAlertTypePlaybackFailure, lostDen);
  ReconnectionNotice* notice = controller->reconnectionNotice();
  ASSERT_TRUE(processEventsUntil([&] { return notice->isTold(); }));
  devices->announce({});
  devices->makeCurrent(nullptr);
  clock->advance(seconds(30));
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(media->stops, 0);
  EXPECT_TRUE(media->withdrawn.empty());
  EXPECT_TRUE(tab->isPlayingFile());
  EXPECT_TRUE(notice->isTold());
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
  EXPECT_TRUE(tab->stopButton()->isVisible());

  devices->announce({den});
  devices->makeCurrent(den);
  tellDeviceAnswersAgain(lostDen);
  ASSERT_TRUE(processEventsUntil([&] { return !notice->isTold(); }));
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_TRUE(tab->isPlayingFile());
  EXPECT_EQ(media->stops, 0);
}

// A playback that fails on the TV (a start it did not answer, a refusal, a
// reconnection given up): the tab stops the file and no longer serves it,
// says why in the failure's words, and keeps the file with its Play button,
// which plays it again.
TEST_F(PlayFileTab, AFailedPlaybackKeepsTheFileWithPlayAndTellsWhy) {
  struct Case {
    const char* what;
    bool tvPlayed;   // the TV had reported Playing
    bool lostFirst;  // the Cast sender had lost the TV and connected again
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"not answered", false, false, "Den did not start playing",
       "The TV did not answer within 20 seconds. Please make sure the TV is switched on and awake (not in "
       "stand-by or busy with another app), then try again."},
      {"refused", false, false, "Den could not play the file", "The TV refused the file."},
      {"given up", true, true, "Den stopped playing the file", "The TV could not be reached again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      ASSERT_NO_FATAL_FAILURE(renew());
    }
    if (c.tvPlayed) {
      ASSERT_NO_FATAL_FAILURE(playClip());
    } else {
      ASSERT_NO_FATAL_FAILURE(handClip());
    }
    CRVNAlertSubject den = CRVNAlertSubject::lostDevice("uuid-den", "Den");
    if (c.lostFirst) {
      raiseSDKAlert("Den is no longer available", "", kSDKAlertTypePlaybackFailure, den);
      ASSERT_TRUE(processEventsUntil([&] { return controller->reconnectionNotice()->isTold(); }));
    }
    den.kind = CRVNAlertSubject::Kind::general;
    raiseSDKAlert(c.title, c.message, kSDKAlertTypePlaybackFailure, den);
    ASSERT_TRUE(processEventsUntil([&] {
      return alertText(controller->currentAlert(), "alertMessage") == QString::fromLatin1(c.title);
    }));
    media->reportAgain(CRVNDeviceTransportState::Stopped);
    // The alert, in the popover's body, goes first.
    click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    const QString words =
        QString::fromLatin1(c.title) + QStringLiteral("\n") + QString::fromLatin1(c.message);
    ASSERT_TRUE(processEventsUntil([&] { return tab->playPauseMediaFileButton()->isVisible(); }));
    EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), words);
    EXPECT_TRUE(tab->mediaPlaybackStatusLabel()->isVisible());
    EXPECT_FALSE(tab->isPlayingFile());
    EXPECT_EQ(media->stops, 1);
    ASSERT_EQ(media->withdrawn.size(), 1u);
    EXPECT_EQ(media->withdrawn[0], media->plays[0].url);
    EXPECT_TRUE(tab->playPauseMediaFileButton()->isEnabled());
    EXPECT_EQ(tab->playPauseMediaFileButton()->text(), QStringLiteral("Play"));
    QLabel* fileName = byAccessibleName<QLabel>(popover(), QStringLiteral("File name"));
    ASSERT_NE(fileName, nullptr);
    EXPECT_EQ(fileName->text(), QStringLiteral("clip.mp4"));

    click(tab->playPauseMediaFileButton());
    clock->advance(seconds(0.1));
    ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 2; }));
    EXPECT_EQ(media->plays[1].url, media->plays[0].url);
    EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), QStringLiteral("Starting playback on TV…"));
  }
}

// The TV plays the file to its end: the tab tells it as ended, as after a
// stop but without a word to the TV: Play offered, no stop button, the top
// line no longer says that it plays, the file no longer served. Play plays
// the same copy again; a switch to the other tab then sends no stop, and the
// copy goes with the tab.
TEST_F(PlayFileTab, AFileThatTheTVPlayedToItsEndIsToldAsEnded) {
  useFakeClock();
  const std::string mkv = (folder.path() / "clip.mkv").string();
  ASSERT_TRUE(writeTestClip(mkv, 2));
  MediaConverter::sharedInstance().setCodecSupport(devices);
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  tab = openPlayFileTab();
  ASSERT_NE(tab, nullptr);
  chooseFile(mkv);
  ASSERT_TRUE(processEventsUntil(
      [&] { return tab->temporaryRemuxedFiles().size() == 1 && tab->stopButton()->isVisible(); }));
  const std::string copy = tab->dlnaFilePath().toStdString();
  QLabel* status = controller->appStatusField();
  for (size_t play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play == 1 ? "the first play" : "played again");
    clock->advance(seconds(0.1));
    ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == play; }));
    media->report(CRVNDeviceTransportState::Playing);
    media->report(2.0, 2.0);
    ASSERT_TRUE(processEventsUntil(
        [&] { return status->text() == QStringLiteral("Playing file at Den (00:00:02)"); }));

    media->reportPlayedToItsEnd();
    ASSERT_TRUE(processEventsUntil([&] { return status->text() == QStringLiteral("Currently idle"); }));
    EXPECT_FALSE(tab->isPlayingFile());
    EXPECT_TRUE(tab->playPauseMediaFileButton()->isVisible());
    EXPECT_TRUE(tab->playPauseMediaFileButton()->isEnabled());
    EXPECT_EQ(tab->playPauseMediaFileButton()->text(), QStringLiteral("Play"));
    EXPECT_FALSE(tab->stopButton()->isVisible());
    EXPECT_FALSE(tab->mediaPlaybackStatusLabel()->isVisible());
    EXPECT_EQ(media->stops, 0);
    ASSERT_EQ(media->withdrawn.size(), play);
    EXPECT_EQ(media->withdrawn.back(), media->plays.back().url);
    if (play == 1) click(tab->playPauseMediaFileButton());
  }
  EXPECT_EQ(media->plays[1].url, media->plays[0].url);
  EXPECT_TRUE(std::filesystem::exists(copy));

  QTabWidget* tabs = controller->tabView();
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
  ASSERT_TRUE(processEventsUntil([&] { return mirroringTab() != nullptr; }));
  tab = nullptr;
  EXPECT_EQ(media->stops, 0);
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// The user's stop: the file is no longer served to the TV.
TEST_F(PlayFileTab, AStoppedFileIsNoLongerServed) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  click(tab->stopButton());
  ASSERT_EQ(media->withdrawn.size(), 1u);
  EXPECT_EQ(media->withdrawn[0], media->plays[0].url);
}

// One press, one play: Play pressed as a chosen file is handed to the TV, or
// once it is handed on and before the TV reports it, is pressed unseen (as
// an assistive technology can press a hidden control) and starts no second
// play; the file handed on is the one the TV plays, with its controls.
TEST_F(PlayFileTab, PlayPressedAsAChosenFileStartsStartsNoSecondPlay) {
  for (const bool handedOn : {false, true}) {
    SCOPED_TRACE(handedOn ? "once the file is handed on" : "as the file is handed on");
    ASSERT_NO_FATAL_FAILURE(renew());
    ASSERT_NO_FATAL_FAILURE(chooseClip());
    if (handedOn) {
      clock->advance(seconds(0.1));
      ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 1; }));
    }
    tab->playPauseMediaFileButton()->click();
    for (int i = 0; i < 3; ++i) {
      clock->advance(seconds(0.1));
      for (int j = 0; j < 10; ++j) QApplication::processEvents();
    }
    ASSERT_EQ(media->plays.size(), 1u);
    media->report(CRVNDeviceTransportState::Playing);
    ASSERT_TRUE(processEventsUntil([&] {
      return tab->playPauseMediaFileButton()->isVisible() &&
             tab->playPauseMediaFileButton()->text() == QStringLiteral("Pause");
    }));
    EXPECT_TRUE(tab->stopButton()->isVisible());
    EXPECT_EQ(media->plays.size(), 1u);
  }
}

// A new file chosen while one plays: the tab tells at once that it prepares
// the new file, not the old one's Play, until it is handed on.
TEST_F(PlayFileTab, ANewFileChosenWhileOnePlaysIsPreparedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  const std::string next = (folder.path() / "next.mp4").string();
  ASSERT_TRUE(writeTestClip(next, 2));
  chooseFile(next);
  QLabel* fileName = byAccessibleName<QLabel>(popover(), QStringLiteral("File name"));
  ASSERT_NE(fileName, nullptr);
  const QString preparing = QStringLiteral("Preparing the media file…");
  for (bool stopReported : {false, true}) {
    SCOPED_TRACE(stopReported ? "after the stop's report" : "before the stop's report");
    if (stopReported) media->report(CRVNDeviceTransportState::Stopped);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_EQ(tab->mediaPlaybackStatusLabel()->text(), preparing);
    EXPECT_TRUE(tab->mediaPlaybackStatusLabel()->isVisible());
    EXPECT_FALSE(tab->playPauseMediaFileButton()->isVisible());
    EXPECT_EQ(fileName->text(), QStringLiteral("next.mp4"));
    EXPECT_EQ(controller->appStatusField()->text(), preparing);
  }
  ASSERT_TRUE(processEventsUntil([&] {
    clock->advance(seconds(0.1));
    return media->plays.size() == 2;
  }));
  EXPECT_NE(media->plays[1].url, media->plays[0].url);
}

// While a file plays, a screen reader reads the status line, the file's name
// and its position by what they show, and the window by the program's name.
TEST_F(PlayFileTab, TheLinesOfAPlayingFileAreReadAsTheyAreShown) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  media->report(65.0, 120.0);
  auto name = [](QWidget* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QString();
  };
  QLabel* status = controller->appStatusField();
  ASSERT_TRUE(
      processEventsUntil([&] { return status->text() == QStringLiteral("Playing file at Den (00:01:05)"); }));
  EXPECT_EQ(name(status), status->text());
  for (const char* line : {"fileNameField", "trackPositionField"}) {
    QLabel* label = tab->findChild<QLabel*>(QLatin1String(line));
    ASSERT_NE(label, nullptr) << line;
    EXPECT_FALSE(label->text().isEmpty()) << line;
    EXPECT_EQ(name(label), label->text()) << line;
  }
  EXPECT_EQ(name(popover()), QStringLiteral("CorvaneTV"));
  click(tab->playPauseMediaFileButton());
  media->report(CRVNDeviceTransportState::Paused);
  ASSERT_TRUE(
      processEventsUntil([&] { return status->text() == QStringLiteral("Paused file at Den (00:01:05)"); }));
  EXPECT_EQ(name(status), status->text());
}
