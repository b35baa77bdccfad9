// The sound option with the sound server running, running but not
// answering, installed but stopped, or not installed: each case gets its own
// help. A real PulseAudio server runs for the first cases (paused with
// SIGSTOP for the second) and is stopped for the others; the programs found
// on $PATH decide what is installed. A server that does not answer holds
// neither the main thread nor a start, and changes none of the user's
// settings.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <fstream>
#include <optional>

#include "app/engine/AudioDriverManager.h"
#include "platform/audio/AudioSystem.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

struct SoundServerCase {
  const char* name;
  bool serverRuns;
  bool serverAnswers;
  const char* installedProgram;  // the only program on $PATH; null: the real $PATH
  const char* title;
  std::vector<const char*> said;
  std::vector<const char*> unsaid;
  const char* firstButton;
  const char* copied;  // what the first button copies; null: it copies nothing
};

// A folder for $PATH holding one executable of that name (never run).
void placeSoundServerProgram(const std::filesystem::path& folder, const char* program) {
  const auto file = folder / program;
  std::ofstream(file) << "#!/bin/sh\nexit 1\n";
  chmod(file.c_str(), 0755);
}

}  // namespace

using SoundServerHelp = WindowsTest;

TEST_F(SoundServerHelp, TellsWhetherTheSoundServerIsMissingStoppedOrRunning) {
  const std::vector<SoundServerCase> cases = {
      {"installed and running",
       true,
       true,
       nullptr,
       "Install the Audio Driver",
       {"\"CorvaneTV Audio\"", "will be added now"},
       {"not running", "no such sound server"},
       "Disable sound",
       nullptr},
      {"running, not answering",
       true,
       false,
       "pipewire-pulse",
       "The Sound Server Does Not Answer",
       {"PipeWire (\"pipewire-pulse\")", "runs on this computer but does not answer",
        "\"systemctl --user restart pipewire-pulse\"", "Your sound settings are left as they are"},
       {"not running", "no such sound server", "Mac"},
       "Copy the restart command",
       "systemctl --user restart pipewire-pulse"},
      {"PulseAudio installed, not running",
       false,
       false,
       "pulseaudio",
       "Start the Sound Server",
       {"PulseAudio (\"pulseaudio\")", "installed on this computer but not running",
        "\"systemctl --user start pulseaudio\""},
       {"no such sound server", "Please install", "download", "Mac"},
       "Copy the start command",
       "systemctl --user start pulseaudio"},
      {"PipeWire installed, not running",
       false,
       false,
       "pipewire-pulse",
       "Start the Sound Server",
       {"PipeWire (\"pipewire-pulse\")", "installed on this computer but not running",
        "\"systemctl --user start pipewire-pulse\""},
       {"no such sound server", "Please install", "download", "Mac"},
       "Copy the start command",
       "systemctl --user start pipewire-pulse"},
      {"not installed",
       false,
       false,
       "",
       "Install a Sound Server",
       {"no such sound server was found", "PulseAudio or PipeWire", "\"pipewire-pulse\"", "\"pulseaudio\""},
       {"not running", "download", "Mac"},
       "Copy the install command",
       "sudo apt install pipewire-pulse"},
  };
  const std::string realPath = getenv("PATH") ? getenv("PATH") : "";
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  startSoundServer();
  std::string stoppedServer;
  for (const SoundServerCase& row : cases) {
    SCOPED_TRACE(row.name);
    if (!row.serverRuns && soundServer) {
      // The server's socket stays named, and nothing answers there.
      stoppedServer = soundServer->serverAddress();
      soundServer.reset();
    }
    if (!row.serverRuns) setenv("PULSE_SERVER", stoppedServer.c_str(), 1);
    TempDir programs;
    if (row.installedProgram) {
      if (*row.installedProgram) placeSoundServerProgram(programs.path(), row.installedProgram);
      setenv("PATH", programs.path().c_str(), 1);
    }
    AudioDriverManager::resetSharedInstanceForTesting();
    if (!popover()->isVisible()) {
      controller->showPopover();
      ASSERT_TRUE(processEventsUntil([&] { return popover()->isVisible(); }));
    }

    QCheckBox* sound = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
      sound = byAccessibleName<QCheckBox>(popover(), QStringLiteral("Play the computer's sound on TV"));
      return sound != nullptr;
    }));
    const bool paused = row.serverRuns && !row.serverAnswers;
    if (paused) {
      ASSERT_EQ(kill(soundServer->pid(), SIGSTOP), 0);
    }
    click(sound);
    // The click asks the sound server on its own queue and returns: the
    // check box shows the click until the answer comes on the main queue
    // (from a silent server, after its time-out).
    if (paused) {
      EXPECT_TRUE(sound->isChecked()) << "the click waited for the sound server's answer";
    }
    EmbeddedAlert* alert = waitForAlert(*controller);
    if (paused) {
      ASSERT_EQ(kill(soundServer->pid(), SIGCONT), 0);
    }
    setenv("PATH", realPath.c_str(), 1);
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(sound->isChecked());
    EXPECT_EQ(alertText(alert, "alertMessage"), QString::fromUtf8(row.title));
    const QString informative = alertText(alert, "alertInformativeText");
    for (const char* said : row.said)
      EXPECT_TRUE(informative.contains(QString::fromUtf8(said)))
          << said << " missing in: " << informative.toStdString();
    for (const char* unsaid : row.unsaid)
      EXPECT_FALSE(informative.contains(QString::fromUtf8(unsaid)))
          << unsaid << " in: " << informative.toStdString();
    for (const char* download : {"Open the website", "Copy the link to the clipboard"})
      EXPECT_EQ(byAccessibleName<QPushButton>(alert, QLatin1String(download)), nullptr) << download;

    QGuiApplication::clipboard()->clear();
    QPushButton* first = byAccessibleName<QPushButton>(alert, QString::fromUtf8(row.firstButton));
    ASSERT_NE(first, nullptr);
    click(first);
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied ? QString::fromUtf8(row.copied) : QString());
    EXPECT_TRUE(urls->empty());
  }
  unsetenv("PULSE_SERVER");
  AudioDriverManager::resetSharedInstanceForTesting();
  AudioSystem::limitWaits(std::nullopt);
}

// The sound server stops answering as the user starts a mirroring with the
// sound on: the main thread does not wait for it, the start ends with the
// help that says so, and the sound option stays as the user set it, also
// through the tab's refresh; answering again, the server lets the next
// start through.
TEST_F(SoundServerHelp, AStartThatTheSoundServerDoesNotAnswerEndsWithItsHelpAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(startSoundServer());
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  MirroringScreenVC* tab = mirroringTab();
  ASSERT_NE(tab, nullptr);
  QCheckBox* sound =
      byAccessibleName<QCheckBox>(popover(), QStringLiteral("Play the computer's sound on TV"));
  click(sound);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("Install")));
  ASSERT_TRUE(processEventsUntil([&] { return tab->isAudioEnabled(); }));
  controller->showPopover();
  ASSERT_TRUE(processEventsUntil([&] { return popover()->isVisible(); }));

  ASSERT_EQ(kill(soundServer->pid(), SIGSTOP), 0);
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  // The start's check runs on the sound server's queue: its progress shows
  // until the answer comes (after the silent server's time-out).
  EXPECT_TRUE(tab->progressIndicator()->isVisible()) << "the start waited for the sound server's answer";
  alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("The Sound Server Does Not Answer"));
  EXPECT_FALSE(alertText(alert, "alertInformativeText").contains(QStringLiteral("not running")));
  EXPECT_EQ(engine->startCalls, 0);
  EXPECT_TRUE(tab->isAudioEnabled());
  EXPECT_TRUE(sound->isChecked());
  EXPECT_TRUE(UserDefaults::standard().boolForKey("enableAudio"));

  tab->refresh();
  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(tab->isAudioEnabled());
  EXPECT_TRUE(UserDefaults::standard().boolForKey("enableAudio"));

  ASSERT_EQ(kill(soundServer->pid(), SIGCONT), 0);
  click(byAccessibleName<QPushButton>(alert, QStringLiteral("Cancel")));
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  controller->showPopover();
  ASSERT_TRUE(processEventsUntil([&] { return popover()->isVisible(); }));
  click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Start Mirroring")));
  EXPECT_TRUE(processEventsUntil([&] { return engine->startCalls == 1; }));
  AudioDriverManager::sharedInstance().soundServerWork().post(
      [] { AudioDriverManager::sharedInstance().removeAddedAudioDriver(); });
  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  AudioDriverManager::resetSharedInstanceForTesting();
  AudioSystem::limitWaits(std::nullopt);
}
