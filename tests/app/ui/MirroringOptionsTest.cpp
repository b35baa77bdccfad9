// The mirroring tab's source, scale and sound options changed during a
// mirroring whose picture is captured for real from an X server with two
// displays and whose sound comes from a PulseAudio server; and the alert that
// says why the screen could not be captured.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/AudioManager.h"
#include "app/engine/CaptureEngine.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/UiTexts.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/support/NV12Colour.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TestWindow.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/UnixListenQueue.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using capturetest::FakeSampleProcessor;

namespace {

constexpr uint32_t kLeftColour = 0xC03020;
constexpr uint32_t kRightColour = 0x2090E0;
constexpr uint32_t kNotesColour = 0x20C040;
constexpr uint32_t kSketchColour = 0xE0C020;
const QString kNotes = QStringLiteral("CorvaneTVTest - Notes");
const QString kSketch = QStringLiteral("CorvaneTVTest - Sketch");

test::YCbCr nv12Of(uint32_t rgb) {
  return test::expectedNV12(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

VideoSettings streamSettings() {
  VideoSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.framesPerSecond = 30;
  return settings;
}

// Opens the menu of a pop-up button and picks the entry with that title (a
// display's entry gives its size after its name).
void choose(QComboBox* popup, const QString& title) {
  ASSERT_NE(popup, nullptr);
  int index = popup->findText(title);
  if (index < 0) index = popup->findText(title + QStringLiteral(" ("), Qt::MatchStartsWith);
  ASSERT_GE(index, 0) << title.toStdString();
  QTest::mouseClick(popup, Qt::LeftButton);
  QAbstractItemView* view = popup->view();
  ASSERT_TRUE(test::processEventsUntil([&] { return view->isVisible(); }));
  view->setCurrentIndex(popup->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(test::processEventsUntil([&] { return !view->isVisible(); }));
}

// An environment variable set (or removed) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MirroringOptionsTest : public test::QtMainQueueTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::testDisplay().running()) << test::testDisplay().error();
    capturetest::useSourceResources();
    UserDefaults::standard().set(MainViewController::kLastUsedMainWindowTab, 0);
    UserDefaults::standard().set("enableAudio", false);
    UserDefaults::standard().set("fillTvScreen", false);
    UserDefaults::standard().set("videoStreamHeight", Value(int64_t(1080)));
    // The captured X server ($DISPLAY while it runs; the windows stay on the
    // test display): two 16:10 displays side by side, each of one colour, and
    // two application windows on the left one.
    capture = std::make_unique<test::Xvfb>(2880, 900);
    ASSERT_TRUE(capture->running()) << capture->error();
    ASSERT_EQ(test::runCommand({"xrandr", "--setmonitor", "LEFT", "1440/380x900/240+0+0", "none"}), 0);
    ASSERT_EQ(test::runCommand({"xrandr", "--setmonitor", "RIGHT", "1440/380x900/240+1440+0", "none"}), 0);
    backgrounds.push_back(test::TestWindow::open(0, 0, 1440, 900, kLeftColour));
    backgrounds.push_back(test::TestWindow::open(1440, 0, 1440, 900, kRightColour));
    notes = test::TestWindow::open(100, 100, 400, 300, kNotesColour, "Notes");
    sketch = test::TestWindow::open(600, 100, 400, 300, kSketchColour, "Sketch");
    ASSERT_TRUE(backgrounds[0] && backgrounds[1] && notes && sketch);
  }
  void TearDown() override {
    if (engine) engine->stopCapture();
    controller.reset();
    QApplication::processEvents();
    AudioDriverManager::resetSharedInstanceForTesting();
    notes.reset();
    sketch.reset();
    backgrounds.clear();
    if (capture) capture->stop();
  }

  // A popover whose current device has the alias, on the mirroring tab, with
  // the source chosen while idle.
  MirroringScreenVC* openTab(const std::string& alias, const QString& source) {
    controller.reset();
    engine = std::make_shared<test::FakeEngine>();
    devices = std::make_shared<test::FakeDevices>();
    controller = std::make_unique<MainViewController>(WindowServices{engine, devices, media});
    controller->setUrlOpener([this](const QUrl& url) { urls.push_back(url); });
    controller->showPopover();
    devices->announce({test::makeDevice("Den", "uuid-den", CRVNRendererType::Chromecast, alias)});
    if (!test::processEventsUntil(
            [&] { return controller->currentSubview() == controller->mainContentSubview(); }))
      return nullptr;
    auto* tab = qobject_cast<MirroringScreenVC*>(controller->currentTabViewSubviewVC());
    if (tab) choose(tab->sourcePopup(), source);
    return tab;
  }
  // The engine starts mirroring the chosen source with the tab's options.
  void startMirroring() {
    processor = std::make_shared<FakeSampleProcessor>(streamSettings());
    ASSERT_EQ(engine->startCapture(processor), CaptureStartResult::CaptureRunning);
    engine->setState(MirroringEngineState::mirroring);
  }
  // The next display frame that comes after the call.
  VideoFrameRef nextDisplayFrame() {
    const size_t seen = processor->frameCount();
    return processor->waitForFrames(seen + 1) ? processor->lastFrame() : nullptr;
  }
  static uint32_t displayNamed(const std::string& name) {
    for (const DisplayInfo& display : DisplayList::displays())
      if (display.name == name) return display.displayID;
    return 0;
  }
  QCheckBox* checkbox(const char* objectName) {
    return controller->popover().findChild<QCheckBox*>(QString::fromLatin1(objectName));
  }

  std::unique_ptr<test::Xvfb> capture;
  std::vector<std::unique_ptr<test::TestWindow>> backgrounds;
  std::unique_ptr<test::TestWindow> notes;
  std::unique_ptr<test::TestWindow> sketch;
  std::shared_ptr<test::FakeEngine> engine;
  std::shared_ptr<test::FakeDevices> devices;
  std::shared_ptr<test::FakeMedia> media = std::make_shared<test::FakeMedia>();
  std::shared_ptr<FakeSampleProcessor> processor;
  std::unique_ptr<MainViewController> controller;
  std::vector<QUrl> urls;
};

TEST_F(MirroringOptionsTest, AChangedSourceIsCapturedFromThenOn) {
  struct Case {
    const char* name;
    QString from;
    QString to;
    std::string alias;
    // The stream height the engine chooses for the new source.
    uint32_t streamHeight;
    // The colour of the display frames after the change; none for a window,
    // whose images are taken on demand while no display stream runs.
    std::optional<uint32_t> displayColour;
    uint32_t windowColour;
    std::vector<double> marginChanges;
    int restarts;
  };
  const Case cases[] = {
      {"window to display", kNotes, "LEFT", "CAST", 1080, kLeftColour, 0, {-3.0}, 0},
      {"display to display", "LEFT", "RIGHT", "CAST", 1080, kRightColour, 0, {}, 0},
      {"display to window", "LEFT", kNotes, "CAST", 1080, std::nullopt, kNotesColour, {3.0}, 0},
      {"window to window", kNotes, kSketch, "CAST", 1080, std::nullopt, kSketchColour, {}, 0},
      {"display to window, LG receiver app",
       "LEFT",
       kSketch,
       "LGTVNative",
       1080,
       std::nullopt,
       kSketchColour,
       {3.0},
       1},
      {"display to a smaller stream", "LEFT", "RIGHT", "CAST", 720, kRightColour, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MirroringScreenVC* tab = openTab(c.alias, c.from);
    ASSERT_NE(tab, nullptr);
    startMirroring();
    if (engine->capturedWindowNumber() == -1) {
      ASSERT_TRUE(nextDisplayFrame());
    }
    engine->targetStreamHeight = c.streamHeight;

    choose(tab->sourcePopup(), c.to);
    if (c.displayColour) {
      EXPECT_EQ(engine->capturedDisplayID(), displayNamed(c.to.toStdString()));
      EXPECT_EQ(engine->capturedWindowNumber(), -1);
      // 1440 x 900 fills the stream's height: 1728 x 1080, or 1152 x 720.
      VideoFrameRef frame = nextDisplayFrame();
      ASSERT_TRUE(frame) << "no display frames after the change";
      EXPECT_EQ(frame->height, c.streamHeight);
      EXPECT_EQ(frame->width, c.streamHeight * 16 / 10);
      for (auto [x, y] : {std::pair{frame->width - 20, frame->height - 20}, {20u, frame->height - 20}}) {
        const auto got = test::sampleNV12(*frame, x, y);
        EXPECT_TRUE(test::closeTo(got, nv12Of(*c.displayColour)))
            << x << "," << y << ": " << got.y << "/" << got.cb << "/" << got.cr;
      }
    } else {
      EXPECT_EQ(engine->capturedDisplayID(), 0u);
      EXPECT_EQ(engine->capturedWindowNumber(), (c.to == kNotes ? notes : sketch)->windowNumber());
      const size_t displayFrames = processor->frameCount();
      VideoFrameRef image = engine->captureEngine()->currentWindowScreenshotInYUV(true);
      ASSERT_TRUE(image);
      EXPECT_TRUE(test::closeTo(test::sampleNV12(*image, image->width / 2, image->height / 2),
                                nv12Of(c.windowColour)));
      EXPECT_EQ(processor->frameCount(), displayFrames) << "the display stream still runs";
    }
    {
      std::lock_guard lock(processor->mutex);
      EXPECT_EQ(processor->marginChanges, c.marginChanges);
    }
    EXPECT_EQ(engine->restartCalls, c.restarts);
    engine->stopCapture();
  }
}

TEST_F(MirroringOptionsTest, TheScaleOptionReachesARunningCapture) {
  struct Case {
    const char* name;
    QString source;
    bool scaledAtStart;
    // The display frames' width after the click; none for a window, which
    // gets no display stream.
    std::optional<uint32_t> width;
    // A point of the window image inside the window only when it is scaled.
    bool windowFillsTheHeight;
  };
  const Case cases[] = {
      {"display, switched on", "LEFT", false, 1920, false},
      {"display, switched off", "LEFT", true, 1728, false},
      {"window, switched on", kNotes, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults::standard().set("fillTvScreen", c.scaledAtStart);
    MirroringScreenVC* tab = openTab("CAST", c.source);
    ASSERT_NE(tab, nullptr);
    QCheckBox* scale = checkbox("scaleDisplayCheckbox");
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(scale->isChecked(), c.scaledAtStart);
    startMirroring();
    if (c.width) {
      VideoFrameRef before = nextDisplayFrame();
      ASSERT_TRUE(before);
      EXPECT_EQ(before->width, c.scaledAtStart ? 1920u : 1728u);
    }
    QTest::mouseClick(scale, Qt::LeftButton);
    EXPECT_EQ(UserDefaults::standard().boolForKey("fillTvScreen"), !c.scaledAtStart);
    if (c.width) {
      VideoFrameRef after = nextDisplayFrame();
      ASSERT_TRUE(after);
      EXPECT_EQ(after->width, *c.width);
      EXPECT_EQ(after->height, 1080u);
    } else {
      const size_t displayFrames = processor->frameCount();
      // 400 x 300 in 1920 x 1080: enlarged to 1440 x 1080 from x = 240.
      VideoFrameRef image = engine->captureEngine()->currentWindowScreenshotInYUV(true);
      ASSERT_TRUE(image);
      EXPECT_EQ(test::closeTo(test::sampleNV12(*image, 300, 100), nv12Of(kNotesColour)),
                c.windowFillsTheHeight);
      EXPECT_EQ(processor->frameCount(), displayFrames) << "a display stream started for a window";
    }
    engine->stopCapture();
  }
}

TEST_F(MirroringOptionsTest, TheSoundOptionReachesARunningMirroring) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  AudioDriverManager::resetSharedInstanceForTesting();
  ASSERT_TRUE(AudioDriverManager::sharedInstance().installAudioDriver());
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  test::TempDir dir;
  ASSERT_TRUE(test::writeToneWav(dir.path() / "tone.wav", 1000, 60));
  auto player = pulse.startClient({"paplay", (dir.path() / "tone.wav").string()});
  ASSERT_TRUE(player);

  MirroringScreenVC* tab = openTab("CAST", "LEFT");
  ASSERT_NE(tab, nullptr);
  QCheckBox* sound = checkbox("enableAudioCheckbox");
  ASSERT_NE(sound, nullptr);
  ASSERT_FALSE(sound->isChecked());
  startMirroring();
  // What the sample processor's audio manager makes of the captured sound
  // (silence stands in for it until it comes).
  auto audioHost = std::make_shared<capturetest::FakeAudioHost>();
  auto packager = std::make_shared<capturetest::RecordingReceiver>();
  const uint64_t start = uint64_t(currentClock()->now().count());
  audioHost->set(packager, nullptr, AudioPlaybackTimes{start, 0});
  auto audioManager = AudioManager::create(false, audioHost);
  audioManager->startAudioAtTime(start);
  auto captured = [&] {
    std::vector<capturetest::RecordingReceiver::Chunk> chunks;
    for (auto& chunk : packager->snapshot())
      if (chunk.frame != AudioManager::silentADTSFrame()) chunks.push_back(std::move(chunk));
    return chunks;
  };
  processor->setAudioManager(audioManager);
  ASSERT_TRUE(nextDisplayFrame());
  EXPECT_EQ(processor->audioSampleCount(), 0u);
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");

  // Switched on (once the sound server has answered): the system sound goes
  // to the driver and is captured.
  QTest::mouseClick(sound, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->isAudioEnabled(); }));
  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  ASSERT_TRUE(test::processEventsUntil([&] { return captured().size() >= 100; }));
  {
    std::lock_guard lock(processor->mutex);
    EXPECT_EQ(processor->audioRestarts, 1);
  }
  {
    const auto path = dir.path() / "captured.aac";
    std::ofstream out(path, std::ios::binary);
    for (const auto& chunk : captured())
      out.write(reinterpret_cast<const char*>(chunk.frame.data()), std::streamsize(chunk.frame.size()));
    out.close();
    auto tone = test::measureTone(path, 0.3);
    ASSERT_TRUE(tone);
    EXPECT_NEAR(tone->frequency, 1000.0, 10.0);
    EXPECT_GT(tone->rms, 0.1);
  }

  // Switched off: the capture ends and the user's output comes back.
  QTest::mouseClick(sound, Qt::LeftButton);
  EXPECT_FALSE(tab->isAudioEnabled());
  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  {
    std::lock_guard lock(processor->mutex);
    EXPECT_EQ(processor->audioRestarts, 2);
  }
  engine->stopCapture();
  audioManager->stopOperation();
  player->stop();
}

// The sound server stops answering, is killed, or loses the sound output
// "CorvaneTV Audio", right after the check that lets a start with the sound
// on through: the mirroring starts without the sound, and the tab says so,
// and why, until the mirroring ends or the user switches the sound off. Only
// a server that is not running switches the sound option off (and its word
// stays, since it tells how to have the sound).
TEST_F(MirroringOptionsTest, AMirroringThatStartsWithoutTheSoundAskedForSaysSo) {
  struct Case {
    const char* name;
    int signal;
    const char* said;
    bool optionStaysOn;
  };
  const Case cases[] = {
      {"stopped", SIGSTOP,
       "The TV gets the picture without this computer's sound: the sound server does not answer. Stop the "
       "mirroring and start it again once the sound server answers.",
       true},
      {"killed", SIGKILL,
       "The TV gets the picture without this computer's sound: the sound server is not running. Start it, "
       "then "
       "start the mirroring again with the sound option on.",
       false},
      {"sound output removed", 0,
       "The TV gets the picture without this computer's sound: the sound output \"CorvaneTV Audio\" cannot "
       "be "
       "used. Stop the mirroring and start it again.",
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    test::PulseDaemon pulse;
    ASSERT_TRUE(pulse.running()) << pulse.error();
    ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::standard().set("enableAudio", false);
    ASSERT_TRUE(AudioDriverManager::sharedInstance().installAudioDriver());
    MirroringScreenVC* tab = openTab("CAST", "LEFT");
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(checkbox("enableAudioCheckbox"), Qt::LeftButton);
    ASSERT_TRUE(test::processEventsUntil([&] { return tab->isAudioEnabled(); }));
    auto* notice = controller->popover().findChild<QLabel*>(QStringLiteral("mirroringSoundNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    if (row.signal == 0) {
      const auto sinks = AudioSystem::sinks();
      ASSERT_TRUE(sinks);
      for (const AudioSink& sink : *sinks) {
        if (sink.description == "CorvaneTV Audio") {
          ASSERT_TRUE(AudioSystem::unloadModule(sink.ownerModule));
        }
      }
    }
    ASSERT_EQ(kill(pulse.pid(), row.signal), 0);
    if (row.signal == SIGKILL) {
      test::UnixListenQueue queue(pulse.serverAddress().substr(std::string("unix:").size()));
      ASSERT_TRUE(test::processEventsUntil([&] { return !queue.length(); }))
          << "the killed server still listens";
    }
    startMirroring();
    EXPECT_TRUE(test::processEventsUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text().toStdString(), row.said);
    EXPECT_EQ(notice->accessibleName().toStdString(), row.said);
    if (row.signal == SIGSTOP) {
      ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
    }
    AudioDriverManager::sharedInstance().waitForSoundServerWork();
    QApplication::processEvents();
    EXPECT_EQ(tab->isAudioEnabled(), row.optionStaysOn);
    EXPECT_EQ(UserDefaults::standard().boolForKey("enableAudio"), row.optionStaysOn);
    EXPECT_TRUE(notice->isVisible()) << "the word went before the mirroring ended";
    if (row.optionStaysOn) {
      // The user switches the sound off: no sound asked for is missing.
      QTest::mouseClick(checkbox("enableAudioCheckbox"), Qt::LeftButton);
      EXPECT_FALSE(tab->isAudioEnabled());
      EXPECT_TRUE(test::processEventsUntil([&] { return !notice->isVisible(); }));
      EXPECT_EQ(engine->currentState(), int(MirroringEngineState::mirroring));
    }

    engine->stopCapture();
    engine->setState(MirroringEngineState::idle);
    EXPECT_TRUE(test::processEventsUntil([&] { return !notice->isVisible(); }));
    AudioDriverManager::sharedInstance().waitForSoundServerWork();
    AudioSystem::limitWaits(std::nullopt);
  }
}

// The mirrored window closes: the mirroring stops and nothing else is
// mirrored, not even while it stops (the display would be smaller than the
// window's stream); the popover, gone to the task bar when the TV started
// playing, comes back with the reason and the start button.
TEST_F(MirroringOptionsTest, AClosedWindowEndsTheMirroringAndNothingElseIsMirrored) {
  MirroringScreenVC* tab = openTab("CAST", kNotes);
  ASSERT_NE(tab, nullptr);
  const int64_t window = notes->windowNumber();
  ASSERT_EQ(engine->capturedWindowNumber(), window);
  startMirroring();
  engine->targetStreamHeight = 720;
  controller->closePopover();
  ASSERT_FALSE(controller->isPopoverShown());

  notes.reset();
  EXPECT_EQ(engine->captureEngine()->currentWindowScreenshotInYUV(true), nullptr);
  ASSERT_TRUE(test::processEventsUntil([&] { return engine->stopCalls == 1; }));
  // The tab follows the stop and reads its sources without the window.
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->progressIndicator()->isVisible(); }));
  tab->refreshMirroringSourcePopup();
  EXPECT_EQ(engine->capturedWindowNumber(), window);
  EXPECT_EQ(engine->capturedDisplayID(), 0u);
  EXPECT_EQ(tab->sourcePopup()->currentIndex(), -1);

  engine->finishStop();
  EmbeddedAlert* alert = nullptr;
  ASSERT_TRUE(test::processEventsUntil([&] { return (alert = controller->currentAlert()) != nullptr; }));
  EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alertMessage"))->text(),
            QString::fromUtf8(texts::kMirroredWindowNotShownMessage));
  EXPECT_TRUE(controller->isPopoverShown());
  EXPECT_FALSE(controller->popover().isMinimized());
  QPushButton* ok = alert->findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->startStopButton()->isVisible(); }));
  EXPECT_EQ(tab->startStopButton()->text(), QStringLiteral("Start Mirroring"));
  // No source is chosen until the user picks one: a start mirrors nothing,
  // not even a display.
  EXPECT_EQ(tab->sourcePopup()->currentIndex(), -1);
  EXPECT_EQ(engine->capturedWindowNumber(), window);
  EXPECT_EQ(engine->capturedDisplayID(), 0u);
  QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
  EXPECT_EQ(tab->messageField()->text(), QString::fromUtf8(texts::kChosenWindowNotShownText));
  EXPECT_EQ(engine->restartCalls, 0);
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_EQ(engine->stopCalls, 1);
}

// The X server gives a new client's window the number of a closed one. The
// window chosen while idle closes and another application's takes its
// number: it is not shown as the source and a start mirrors nothing. The
// user picks that other window and mirrors it; it closes in turn and a third
// takes the number: the mirroring ends as for a closed window, with not one
// image of the third.
TEST_F(MirroringOptionsTest, AWindowThatTakesTheChosenWindowsNumberIsNeverTheSource) {
  const QString kPrivate = QStringLiteral("CorvaneTVTest - Private");
  MirroringScreenVC* tab = openTab("CAST", kNotes);
  ASSERT_NE(tab, nullptr);
  const int64_t window = notes->windowNumber();
  ASSERT_EQ(engine->capturedWindowNumber(), window);
  notes.reset();
  auto other = test::TestWindow::openInPlaceOf(window, 100, 100, 400, 300, kSketchColour, "Private");
  ASSERT_TRUE(other) << "the server gave the closed window's number to no new window";

  tab->refreshMirroringSourcePopup();
  EXPECT_GE(tab->sourcePopup()->findText(kPrivate), 0);
  EXPECT_EQ(tab->sourcePopup()->currentIndex(), -1);
  QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(tab->messageField()->isVisible());
  EXPECT_EQ(tab->messageField()->text(), QString::fromUtf8(texts::kChosenWindowNotShownText));
  EXPECT_EQ(tab->sourcePopup()->currentIndex(), -1);

  choose(tab->sourcePopup(), kPrivate);
  EXPECT_EQ(engine->capturedWindowNumber(), window);
  EXPECT_EQ(tab->sourcePopup()->currentText(), kPrivate);
  QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
  EXPECT_EQ(engine->startCalls, 1);
  startMirroring();
  VideoFrameRef image = engine->captureEngine()->currentWindowScreenshotInYUV(true);
  ASSERT_TRUE(image);
  EXPECT_TRUE(
      test::closeTo(test::sampleNV12(*image, image->width / 2, image->height / 2), nv12Of(kSketchColour)));

  other.reset();
  auto third = test::TestWindow::openInPlaceOf(window, 100, 100, 400, 300, kNotesColour, "Third");
  ASSERT_TRUE(third) << "the server gave the closed window's number to no new window";
  EXPECT_EQ(engine->captureEngine()->currentWindowScreenshotInYUV(true), nullptr);
  ASSERT_TRUE(test::processEventsUntil([&] { return engine->stopCalls == 1; }));
  engine->finishStop();
  EmbeddedAlert* alert = nullptr;
  ASSERT_TRUE(test::processEventsUntil([&] { return (alert = controller->currentAlert()) != nullptr; }));
  EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alertMessage"))->text(),
            QString::fromUtf8(texts::kMirroredWindowNotShownMessage));
  tab->refreshMirroringSourcePopup();
  EXPECT_EQ(tab->sourcePopup()->currentIndex(), -1);
  EXPECT_EQ(engine->capturedWindowNumber(), window);
  EXPECT_EQ(engine->startCalls, 1);
}

// While the engine starts, the progress shows in place of the button; a
// press that still reaches the hidden button (an accessibility client can
// press it) does nothing.
TEST_F(MirroringOptionsTest, TheHiddenButtonDoesNothingWhileTheMirroringStarts) {
  MirroringScreenVC* tab = openTab("CAST", "LEFT");
  ASSERT_NE(tab, nullptr);
  QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
  ASSERT_EQ(engine->startCalls, 1);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->startStopButton()->isHidden(); }));
  tab->startStopButton()->click();
  EXPECT_EQ(engine->stopCalls, 0);
  EXPECT_EQ(engine->startCalls, 1);
}

// "Scale Display to Fit the TV Screen" ticked before the start scales that
// mirroring; it is switched off when that mirroring ends.
TEST_F(MirroringOptionsTest, TheScaleOptionTickedBeforeTheStartHoldsForThatMirroring) {
  MirroringScreenVC* tab = openTab("CAST", "LEFT");
  ASSERT_NE(tab, nullptr);
  QCheckBox* scale = checkbox("scaleDisplayCheckbox");
  ASSERT_NE(scale, nullptr);
  ASSERT_FALSE(scale->isChecked());
  QTest::mouseClick(scale, Qt::LeftButton);
  ASSERT_TRUE(UserDefaults::standard().boolForKey("fillTvScreen"));

  QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
  ASSERT_EQ(engine->startCalls, 1);
  EXPECT_TRUE(scale->isChecked());
  EXPECT_TRUE(UserDefaults::standard().boolForKey("fillTvScreen"));
  startMirroring();
  // The 16:10 display stretched over the whole 16:9 stream, not 1728 x 1080.
  VideoFrameRef frame = nextDisplayFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1920u);
  EXPECT_EQ(frame->height, 1080u);
  ASSERT_TRUE(test::processEventsUntil([&] { return tab->startStopButton()->isVisible(); }));
  EXPECT_TRUE(scale->isChecked());

  engine->stopMirroringWithCompletionBlock(nullptr);
  engine->stopCapture();
  engine->finishStop();
  ASSERT_TRUE(test::processEventsUntil([&] { return !scale->isChecked(); }));
  EXPECT_FALSE(UserDefaults::standard().boolForKey("fillTvScreen"));
  EXPECT_EQ(tab->startStopButton()->text(), QStringLiteral("Start Mirroring"));
}

// The window chosen while idle is closed or minimised before the start: the
// start mirrors nothing, not even a display in its place, and says why; only
// a source the user then picks is mirrored.
TEST_F(MirroringOptionsTest, AStartWithAChosenWindowNoLongerShownMirrorsNothing) {
  for (const bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "minimised" : "closed");
    if (!notes) notes = test::TestWindow::open(100, 100, 400, 300, kNotesColour, "Notes");
    ASSERT_TRUE(notes);
    // With a window manager, a minimised window stays in its list.
    if (minimised) {
      ASSERT_TRUE(test::TestWindow::listAsClients({notes.get(), sketch.get()}));
    }
    MirroringScreenVC* tab = openTab("CAST", kNotes);
    ASSERT_NE(tab, nullptr);
    const int64_t window = notes->windowNumber();
    ASSERT_EQ(engine->capturedWindowNumber(), window);
    if (minimised)
      notes->unmap();
    else
      notes.reset();

    QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
    EXPECT_EQ(engine->startCalls, 0);
    EXPECT_EQ(engine->capturedWindowNumber(), window);
    EXPECT_EQ(engine->capturedDisplayID(), 0u);
    EXPECT_TRUE(tab->messageField()->isVisible());
    EXPECT_EQ(tab->messageField()->text(), QString::fromUtf8(texts::kChosenWindowNotShownText));
    EXPECT_TRUE(tab->startStopButton()->isVisible());
    EXPECT_EQ(tab->sourcePopup()->currentText(), minimised ? kNotes : QString());

    choose(tab->sourcePopup(), "LEFT");
    EXPECT_FALSE(tab->messageField()->isVisible());
    QTest::mouseClick(tab->startStopButton(), Qt::LeftButton);
    EXPECT_EQ(engine->startCalls, 1);
    EXPECT_EQ(engine->capturedWindowNumber(), -1);
    EXPECT_EQ(engine->capturedDisplayID(), displayNamed("LEFT"));
  }
}

TEST_F(MirroringOptionsTest, AScreenThatCannotBeCapturedIsExplained) {
  struct Case {
    const char* name;
    const char* display;  // none: $DISPLAY is not set
    const char* waylandDisplay;
    const char* sessionType;
    const char* text;
    bool watchTutorial;
  };
  const std::string reachable = capture->displayName();
  const Case cases[] = {
      {"no X11 display", nullptr, nullptr, nullptr, texts::kShareScreenNoDisplayText, false},
      {"a Wayland session", nullptr, "wayland-0", "wayland", texts::kShareScreenWaylandText, true},
      {"Wayland with an X11 display", reachable.c_str(), nullptr, "wayland", texts::kShareScreenWaylandText,
       false},
      {"an X11 display that cannot be reached", ":59999", nullptr, "x11",
       texts::kShareScreenDisplayUnreachableText, false},
      {"a display whose screen could not be read", reachable.c_str(), nullptr, "x11",
       texts::kShareScreenCaptureFailedText, true},
  };
  ASSERT_NE(openTab("CAST", "LEFT"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    urls.clear();
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->popover().isVisible(); }));
    {
      ScopedEnv display("DISPLAY", c.display);
      ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
      ScopedEnv session("XDG_SESSION_TYPE", c.sessionType);
      NotificationCenter::defaultCenter().post(
          Notification(MirroringEngineErrorNotification,
                       Dict{{kMirroringErrorCodeKey, int32_t(MirroringErrorCode::screenCaptureFailed)}}));
      ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() != nullptr; }));
    }
    EmbeddedAlert* alert = controller->currentAlert();
    EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alertMessage"))->text(),
              QStringLiteral("Allow CorvaneTV to share your screen to TV"));
    EXPECT_EQ(alert->findChild<QLabel*>(QStringLiteral("alertInformativeText"))->text(),
              QString::fromUtf8(c.text).arg(QStringLiteral("CorvaneTV"),
                                            QString::fromLatin1(c.display ? c.display : "")));
    ASSERT_EQ(alert->buttonCount(), 2);
    const QString button = c.watchTutorial ? QStringLiteral("Watch Tutorial") : QStringLiteral("OK");
    QPushButton* press = nullptr;
    for (QPushButton* candidate : alert->findChildren<QPushButton*>())
      if (candidate->accessibleName() == button) press = candidate;
    ASSERT_NE(press, nullptr);
    QTest::mouseClick(press, Qt::LeftButton);
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    EXPECT_FALSE(controller->isPopoverShown());
    if (c.watchTutorial) {
      ASSERT_EQ(urls.size(), 1u);
      EXPECT_EQ(urls.front().toString(), QString::fromLatin1(texts::kScreenSharingTutorial));
    } else {
      EXPECT_TRUE(urls.empty());
    }
  }
}

}  // namespace
