// A start of the mirroring whose checks run follows what the user does
// meanwhile: a choice of another TV, a change of tab or the quit ends it,
// and nothing of it starts afterwards, whatever answers then. Whenever a
// start ends, before the engine or by the engine at once, the tab shows it
// at once and offers "Start Mirroring" again; a failure is told as what it
// is, and the TV is blamed only when the TV did not answer.
#include <signal.h>

#include <QCheckBox>
#include <QProgressBar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/UiTexts.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

// Runs what the main queue holds now, the work that it posts included.
bool runPostedWork() {
  bool ran = false;
  mainQueue().async([&ran] { mainQueue().async([&ran] { ran = true; }); });
  return processEventsUntil([&] { return ran; });
}

const QString kTheTVDidNotAnswer =
    QStringLiteral("The TV did not answer. Please check that it is switched on and try again.");

// An X11 session on that display, as the capture and its alert see the
// environment, while the object lives.
class CapturedX11Session {
 public:
  explicit CapturedX11Session(const std::string& display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
      if (const char* value = getenv(name)) saved_.emplace_back(name, value);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "x11", 1);
  }
  ~CapturedX11Session() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  CapturedX11Session(const CapturedX11Session&) = delete;
  CapturedX11Session& operator=(const CapturedX11Session&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace

class StartUnderWayTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    if (HasFatalFailure()) return;
    // The one TV found first is chosen by itself; another is found later.
    withCurrentDevice(den);
    devices->announce({den, loft});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
    ASSERT_EQ(devices->currentDevice(), den);
  }
  std::string status() const { return controller->appStatusField()->text().toStdString(); }
  QPushButton* startButton() {
    return byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring"));
  }
  // The tab offers "Start Mirroring" (also behind an alert), and the status
  // line says that nothing runs.
  bool offersTheStart() {
    MirroringScreenVC* tab = mirroringTab();
    return tab && !tab->startStopButton()->isHidden() &&
           tab->startStopButton()->text() == "Start Mirroring" && tab->progressIndicator()->isHidden() &&
           status() == "Currently idle";
  }
  // The user presses "Start Mirroring"; the start on the TV runs its checks.
  void pressStart(const std::string& tv = "Den") {
    ASSERT_TRUE(processEventsUntil([&] { return startButton() != nullptr; }));
    click(startButton());
    ASSERT_TRUE(mirroringTab()->isStartUnderWay());
    ASSERT_EQ(status(), "Starting : " + tv + " (00:00:00)");
  }
  // The user switches the sound option on and agrees to the sound output.
  void switchTheSoundOn() {
    ASSERT_NO_FATAL_FAILURE(startSoundServer());
    click(byAccessibleName<QCheckBox>(popover(), QStringLiteral("Play the computer's sound on TV")));
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("Install")));
    ASSERT_TRUE(processEventsUntil([&] { return mirroringTab() && mirroringTab()->isAudioEnabled(); }));
    controller->showPopover();
    ASSERT_TRUE(
        processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  }
  void TearDown() override {
    if (soundServer && soundServer->pid() > 0) kill(soundServer->pid(), SIGCONT);
    if (soundServer) AudioDriverManager::sharedInstance().removeAddedAudioDriver();
    WindowsTest::TearDown();
    if (soundServer) AudioDriverManager::resetSharedInstanceForTesting();
  }

  std::shared_ptr<CRVNRendererDevice> den = makeDevice("Den", "uuid-den");
  std::shared_ptr<CRVNRendererDevice> loft = makeDevice("Loft", "uuid-loft");
};

// The TV's answer to a check comes after the user turned to something else
// (or was already on its way to the window): the start ends at the turn, the
// window shows that nothing runs, and the answer starts nothing.
TEST_F(StartUnderWayTest, AChoiceOfAnotherTVATabChangeOrTheQuitEndsTheStartUnderWay) {
  devices->nativePlayerExists = true;
  const struct {
    const char* name;
    bool answerOnItsWay;  // the answer was posted to the window before the user's act
    std::function<void()> act;
    std::function<bool()> done;
  } cases[] = {
      {"the quit", true,
       [&] {
         bool stopped = false;
         controller->stopActivitiesWithCompletionBlock([&stopped] { stopped = true; });
         EXPECT_TRUE(stopped);
       },
       [] { return true; }},
      {"another tab", true, [&] { controller->tabView()->setCurrentIndex(1); },
       [&] { return qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC()) != nullptr; }},
      {"another TV", false, [&] { choose(controller->devicePopup(), 1); },
       [&] {
         return devices->currentDevice() == loft && controller->devicePopup()->currentText() == "Loft";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(pressStart());
    ASSERT_EQ(devices->installedQuestions.size(), 1u);
    std::function<void(bool)> answer = std::move(devices->installedQuestions.front());
    devices->installedQuestions.clear();
    if (c.answerOnItsWay) answer(true);
    c.act();
    if (!c.answerOnItsWay) answer(true);
    ASSERT_TRUE(runPostedWork());
    EXPECT_TRUE(processEventsUntil(c.done));
    EXPECT_EQ(engine->startCalls, 0);
    EXPECT_EQ(status(), "Currently idle");
    EXPECT_EQ(controller->currentAlert(), nullptr);
    controller->tabView()->setCurrentIndex(0);
    ASSERT_TRUE(processEventsUntil([&] { return offersTheStart(); })) << status();
  }
  EXPECT_EQ(devices->currentDevice(), loft);
}

// The prompt to install the player on the TV waits for the user, who
// chooses another TV instead: the prompt goes with the start, and the window
// offers the start on the TV now chosen.
TEST_F(StartUnderWayTest, TheStartsPromptGoesWithTheStart) {
  devices->nativePlayerExists = true;
  ASSERT_NO_FATAL_FAILURE(pressStart());
  ASSERT_EQ(devices->installedQuestions.size(), 1u);
  devices->installedQuestions.front()(false);
  EmbeddedAlert* offer = waitForAlert(*controller);
  ASSERT_NE(offer, nullptr);
  ASSERT_EQ(alertText(offer, "alertMessage"), QStringLiteral("Install player on TV"));

  choose(controller->devicePopup(), 1);
  EXPECT_TRUE(processEventsUntil([&] {
    return controller->currentAlert() == nullptr && devices->currentDevice() == loft && offersTheStart();
  })) << status();
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(devices->nativePlayerExists);
}

// A Samsung TV that has not allowed this computer yet, turned away from
// during its start: it is asked nothing more (its receiver application is
// not launched when its answer comes), and no alert about it covers the
// window of the TV now chosen.
TEST_F(StartUnderWayTest, ASamsungTVTurnedAwayFromIsAskedNothingMore) {
  useFakeClock();
  auto lounge = std::make_shared<SamsungTestDevice>("SamsungTVNative", "Y2016");
  devices->fill({den, lounge, loft});
  ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 3; }));
  choose(controller->devicePopup(), 1);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == lounge; }));
  ASSERT_NO_FATAL_FAILURE(pressStart("Lounge"));
  ASSERT_EQ(devices->installedQuestions.size(), 1u);

  choose(controller->devicePopup(), 2);
  ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == loft; }));
  clock->advance(MirroringScreenVC::kAllowConnectionCheckDelay);
  ASSERT_TRUE(runPostedWork());
  EXPECT_EQ(controller->currentAlert(), nullptr);
  lounge->connected = true;
  devices->installedQuestions.front()(true);
  ASSERT_TRUE(runPostedWork());
  clock->advance(MirroringScreenVC::kNativeAppConnectionCheckDelay);
  ASSERT_TRUE(runPostedWork());
  EXPECT_EQ(devices->launches, 0);
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(offersTheStart()) << status();
}

// The sound server is slow to answer the start's check (stopped, then going
// on), and the user chooses another TV meanwhile: its answer starts nothing,
// and the TV chosen stays chosen.
TEST_F(StartUnderWayTest, ASoundServerAnswerAfterAChoiceOfAnotherTVStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(switchTheSoundOn());
  ASSERT_EQ(kill(soundServer->pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(pressStart());
  choose(controller->devicePopup(), 1);
  ASSERT_EQ(kill(soundServer->pid(), SIGCONT), 0);
  // The check's answer has come once the sound server's queue is through.
  ASSERT_TRUE(AudioDriverManager::sharedInstance().soundServerWork().waitUntilDone(seconds(20)));
  ASSERT_TRUE(runPostedWork());
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_EQ(devices->currentDevice(), loft);
  EXPECT_EQ(controller->devicePopup()->currentText(), QStringLiteral("Loft"));
  EXPECT_TRUE(offersTheStart()) << status();
}

// What the start waits for decides what is said when it does not answer in
// time: the TV is blamed only when it is the TV; a user who takes long over
// the start's prompt is given the time; a player app that does not launch
// ends the start at once and says so.
TEST_F(StartUnderWayTest, TheTVIsBlamedOnlyWhenTheTVDidNotAnswer) {
  useFakeClock();
  devices->nativePlayerExists = true;
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);

  // The TV does not answer.
  ASSERT_NO_FATAL_FAILURE(pressStart());
  clock->advance(MainViewController::kStartChecksTimeout);
  ASSERT_TRUE(processEventsUntil([&] { return offersTheStart(); })) << status();
  EXPECT_EQ(tab->messageField()->text(), kTheTVDidNotAnswer);

  // The user takes long over the prompt, then skips the player.
  devices->installedQuestions.clear();
  ASSERT_NO_FATAL_FAILURE(pressStart());
  EXPECT_TRUE(tab->messageField()->isHidden());
  devices->installedQuestions.front()(false);
  EmbeddedAlert* offer = waitForAlert(*controller);
  ASSERT_NE(offer, nullptr);
  clock->advance(MainViewController::kStartChecksTimeout * 2);
  ASSERT_TRUE(runPostedWork());
  EXPECT_EQ(controller->currentAlert(), offer);
  EXPECT_TRUE(tab->isStartUnderWay());
  click(byAccessibleName<QPushButton>(offer, QStringLiteral("Skip")));
  EXPECT_TRUE(processEventsUntil([&] { return engine->startCalls == 1; }));
  EXPECT_TRUE(tab->messageField()->isHidden());
  engine->finishStop();
  controller->refreshMainSubviewForcingSwitch(true);

  // The player app on the TV does not launch.
  devices->nativePlayerExists = true;
  devices->nativePlayerReady = false;
  devices->nativePlayerLaunches = false;
  devices->installedQuestions.clear();
  ASSERT_NO_FATAL_FAILURE(pressStart());
  devices->installedQuestions.front()(true);
  EXPECT_TRUE(processEventsUntil([&] { return offersTheStart(); })) << status();
  EXPECT_EQ(devices->launches, 1);
  EXPECT_EQ(tab->messageField()->text(),
            QStringLiteral("The player app did not start on the TV. Please try again."));
  EXPECT_EQ(engine->startCalls, 1);
}

// The sound server does not answer the start's check in time: the help says
// that the sound server does not answer, and the TV is not blamed.
TEST_F(StartUnderWayTest, ASoundServerThatDoesNotAnswerInTimeIsToldAsSuch) {
  ASSERT_NO_FATAL_FAILURE(switchTheSoundOn());
  useFakeClock();
  ASSERT_EQ(kill(soundServer->pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(pressStart());
  clock->advance(MainViewController::kStartChecksTimeout);
  EmbeddedAlert* help = waitForAlert(*controller);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(alertText(help, "alertMessage"), QStringLiteral("The Sound Server Does Not Answer"));
  EXPECT_NE(mirroringTab()->messageField()->text(), kTheTVDidNotAnswer);
  EXPECT_TRUE(processEventsUntil([&] { return offersTheStart(); })) << status();
  ASSERT_EQ(kill(soundServer->pid(), SIGCONT), 0);
  ASSERT_TRUE(AudioDriverManager::sharedInstance().soundServerWork().waitUntilDone(seconds(20)));
  ASSERT_TRUE(runPostedWork());
  EXPECT_EQ(engine->startCalls, 0);
}

// The screen cannot be read: the engine ends the start inside its own start.
// The alert says why and what helps: an X display of a colour depth that
// cannot be read (16 or 8 bits, as some VNC servers run) is named with its
// depth and the 24-bit depth that helps, and quitting, which never helps
// there, is not advised; a display that cannot be reached keeps its own
// alert. The tab offers the start again at once, behind the alert and after
// it, without waiting for the checks' time limit.
TEST_F(StartUnderWayTest, AStartTheEngineEndsAtOnceShowsItsEndAtOnce) {
  useFakeClock();
  const struct {
    const char* name;
    uint32_t depth;  // of the captured X server; 0: a display that cannot be reached
  } cases[] = {{"16-bit colour", 16}, {"8-bit colour", 8}, {"an unreachable display", 0}};
  engine->capturesAtStart = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The captured X server; the windows stay on the test display.
    std::unique_ptr<Xvfb> captured;
    if (c.depth != 0) {
      captured = std::make_unique<Xvfb>(1280, 720, c.depth);
      ASSERT_TRUE(captured->running()) << captured->error();
    }
    const std::string display = captured ? captured->displayName() : ":59999";
    CapturedX11Session session(display);
    const int starts = engine->startCalls;
    click(startButton());
    EXPECT_EQ(engine->startCalls, starts + 1);
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    const std::string message = alertText(alert, "alertMessage").toStdString();
    const std::string informative = alertText(alert, "alertInformativeText").toStdString();
    auto has = [&informative](const std::string& words) {
      return informative.find(words) != std::string::npos;
    };
    if (c.depth != 0) {
      const std::string depth = std::to_string(c.depth);
      EXPECT_EQ(message, "CorvaneTV cannot share a screen of " + depth + "-bit colour to TV");
      EXPECT_TRUE(has("The X11 display \"" + display + "\" runs at " + depth + "-bit colour")) << informative;
      EXPECT_TRUE(has("Please run your desktop session at a colour depth of 24 bits")) << informative;
      EXPECT_FALSE(has("quit") || has("Quit") || has("run it again") || has("run the app again"))
          << informative;
    } else {
      EXPECT_EQ(message, "Allow CorvaneTV to share your screen to TV");
      EXPECT_EQ(informative, QString::fromUtf8(texts::kShareScreenDisplayUnreachableText)
                                 .arg(QStringLiteral("CorvaneTV"), QString::fromStdString(display))
                                 .toStdString());
    }
    EXPECT_FALSE(mirroringTab()->isStartUnderWay());
    EXPECT_EQ(status(), "Currently idle");
    EXPECT_NE(byAccessibleName<QPushButton>(alert, QStringLiteral("Watch Tutorial")), nullptr);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
    controller->showPopover();
    EXPECT_TRUE(processEventsUntil([&] { return offersTheStart(); })) << status();
    EXPECT_TRUE(mirroringTab()->messageField()->isHidden());
  }
}
