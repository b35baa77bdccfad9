// The play-a-file tab after a refused file, with a receiver that reports no
// duration, and stopped before the TV took the file.
#include <QSlider>
#include <fstream>

#include "app/engine/MediaConverter.h"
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
  ASSERT_TRUE(processEventsUntil([&] { return !tab->stopButton()->isVisible(); }));
  clock->advance(seconds(4.0));
  const QString refusal =
      QStringLiteral("Sorry, this file is not supported\nThe file cannot be read as a media file.");
  ASSERT_TRUE(processEventsUntil([&] { return tab->mediaPlaybackStatusLabel()->text() == refusal; }));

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
