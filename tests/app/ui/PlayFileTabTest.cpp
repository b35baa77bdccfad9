// The play-a-file tab after a refused file, with a receiver that reports no
// duration, stopped before the TV took the file, during a new file's start,
// and when its TV is gone and back.
#include <QProgressBar>
#include <QSlider>
#include <fstream>

#include "app/engine/MediaConverter.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/ui/UiTexts.h"
#include "tests/app/ui/WindowsTestFixture.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

class PlayFileTab : public WindowsTest {
 protected:
  // Hands a 2-second clip to the Cast device "Den"; the TV has reported nothing yet.
  void handClip() {
    useFakeClock();
    clip = (folder.path() / "clip.mp4").string();
    ASSERT_TRUE(writeTestClip(clip, 2));
    MediaConverter::sharedInstance().setCodecSupport(devices);
    withCurrentDevice(makeDevice("Den", "uuid-den"));
    tab = openPlayFileTab();
    ASSERT_NE(tab, nullptr);
    chooseFile(clip);
    ASSERT_TRUE(processEventsUntil([&] { return tab->stopButton()->isVisible(); }));
    clock->advance(seconds(0.1));
    ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 1; }));
  }
  // Plays the clip until the TV reports Playing.
  void playClip() {
    ASSERT_NO_FATAL_FAILURE(handClip());
    media->report(CRVNDeviceTransportState::Playing);
    ASSERT_TRUE(processEventsUntil([&] { return tab->playPauseMediaFileButton()->isVisible(); }));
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
  EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Playing file at Den (00:00:00)"));
  media->report(CRVNDeviceTransportState::Playing);
  media->report(1.0, 120.0);
  EXPECT_TRUE(processEventsUntil([&] {
    return controller->appStatusField()->text() == QStringLiteral("Playing file at Den (00:00:01)");
  }));
}

// The TV a file plays on is lost while it stays listed: the alert says so in
// the file's words, not the mirroring's; when the TV answers again the alert
// goes, and the tab offers the same file with its Play button.
TEST_F(PlayFileTab, AFileWhoseTVIsGoneAndBackIsOfferedAgain) {
  ASSERT_NO_FATAL_FAILURE(playClip());
  devices->currentDevice()->setHost("10.0.0.5");
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  raiseSDKAlert(
      "Den is no longer available",
      "Please make sure the TV is switched on and connected to the same local network as the computer, "
      "then start again.",
      kSDKAlertTypePlaybackFailure, lostDen);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Den is no longer available"));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromUtf8(texts::kFileTVGoneText));
  // The Cast side's end of the session.
  media->reportAgain(CRVNDeviceTransportState::Stopped);
  ASSERT_TRUE(processEventsUntil(
      [&] { return tab->mediaPlaybackStatusLabel()->text() == QString::fromUtf8(texts::kFileTVGoneText); }));
  EXPECT_FALSE(tab->isPlayingFile());

  tellDeviceAnswersAgain(lostDen);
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
