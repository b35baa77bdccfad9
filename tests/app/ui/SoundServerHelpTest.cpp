// The sound option with the sound server running, installed but stopped, or
// not installed: each case gets its own help. A real PulseAudio server runs
// for the first case and is stopped for the others; the programs found on
// $PATH decide what is installed.
#include <stdlib.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <fstream>
#include <optional>

#include "app/engine/AudioDriverManager.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

struct SoundServerCase {
  const char* name;
  bool serverRuns;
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
       nullptr,
       "Install the Audio Driver",
       {"\"CorvaneTV Audio\"", "will be added now"},
       {"not running", "no such sound server"},
       "Disable sound",
       nullptr},
      {"PulseAudio installed, not running",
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
       "pipewire-pulse",
       "Start the Sound Server",
       {"PipeWire (\"pipewire-pulse\")", "installed on this computer but not running",
        "\"systemctl --user start pipewire-pulse\""},
       {"no such sound server", "Please install", "download", "Mac"},
       "Copy the start command",
       "systemctl --user start pipewire-pulse"},
      {"not installed",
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
    click(sound);
    EmbeddedAlert* alert = waitForAlert(*controller);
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
}
