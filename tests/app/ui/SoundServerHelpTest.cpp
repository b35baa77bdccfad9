// The sound option on a computer without a sound server: the help says that
// none was found and what to install; it offers no download.
#include <stdlib.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include "app/engine/AudioDriverManager.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

using NoSoundServer = WindowsTest;

TEST_F(NoSoundServer, TheSoundOptionSaysWhatToInstallAndOffersNoDownload) {
  setenv("PULSE_SERVER", "unix:/nonexistent/corvanetv-no-sound-server", 1);
  AudioDriverManager::resetSharedInstanceForTesting();
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  QCheckBox* sound =
      byAccessibleName<QCheckBox>(popover(), QStringLiteral("Play the computer's sound on TV"));
  ASSERT_NE(sound, nullptr);
  click(sound);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_FALSE(sound->isChecked());
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Install a Sound Server"));
  const QString informative = alertText(alert, "alertInformativeText");
  for (const char* said :
       {"no such sound server was found", "PulseAudio or PipeWire", "\"pipewire-pulse\"", "\"pulseaudio\""})
    EXPECT_TRUE(informative.contains(QLatin1String(said)))
        << said << " missing in: " << informative.toStdString();
  for (const char* unsaid : {"download", "Mac"})
    EXPECT_FALSE(informative.contains(QLatin1String(unsaid)))
        << unsaid << " in: " << informative.toStdString();
  for (const char* download : {"Open the website", "Copy the link to the clipboard"})
    EXPECT_EQ(byAccessibleName<QPushButton>(alert, QLatin1String(download)), nullptr) << download;

  QPushButton* copy = byAccessibleName<QPushButton>(alert, QStringLiteral("Copy the install command"));
  ASSERT_NE(copy, nullptr);
  click(copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("sudo apt install pipewire-pulse"));
  EXPECT_TRUE(urls->empty());
  unsetenv("PULSE_SERVER");
  AudioDriverManager::resetSharedInstanceForTesting();
}
