// The popover driven as a user drives it, with the engine, the device lists
// and the media side faked: controls found by name, mouse clicks, bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/MediaConverter.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "app/ui/PopoverWindow.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::test {

// Opens the menu of a pop-up button and clicks the entry.
inline void choose(QComboBox* popup, int index) {
  ASSERT_NE(popup, nullptr);
  QTest::mouseClick(popup, Qt::LeftButton);
  QAbstractItemView* view = popup->view();
  ASSERT_TRUE(processEventsUntil([&] { return view->isVisible(); }));
  view->setCurrentIndex(popup->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(processEventsUntil([&] { return !view->isVisible(); }));
}

// The first shown widget of the type whose accessible name is the given one;
// a label also by its accessible description, which says what it shows.
template <class T>
T* byAccessibleName(QWidget* root, const QString& name) {
  for (T* widget : root->findChildren<T*>()) {
    const bool label = qobject_cast<QLabel*>(static_cast<QWidget*>(widget)) != nullptr;
    if ((widget->accessibleName() == name || (label && widget->accessibleDescription() == name)) &&
        widget->isVisible())
      return widget;
  }
  return nullptr;
}

inline void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton);
}

inline EmbeddedAlert* waitForAlert(MainViewController& controller) {
  processEventsUntil([&] { return controller.currentAlert() != nullptr; });
  return controller.currentAlert();
}

inline QString alertText(EmbeddedAlert* alert, const char* name) {
  auto* label = alert ? alert->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
  return label ? label->text() : QString();
}

// The device layer's alerts, as it raises them on its own thread.
inline void raiseSDKAlert(const std::string& title, const std::string& message, int32_t type,
                          const CRVNAlertSubject& subject = {}) {
  std::thread([=] {
    NotificationCenter::defaultCenter().post(
        Notification(SDKAlertNotification, Dict{{kSDKAlertTitleKey, Value(title)},
                                                {kSDKAlertMessageKey, Value(message)},
                                                {kSDKAlertTypeKey, Value(type)},
                                                {kSDKAlertKindKey, Value(static_cast<int32_t>(subject.kind))},
                                                {kSDKAlertDeviceUUIDKey, Value(subject.deviceUUID)},
                                                {kSDKAlertDeviceNameKey, Value(subject.deviceName)},
                                                {kSDKAlertDeviceHostKey, Value(subject.deviceHost)}}));
  }).join();
}

// The device layer's word that a lost device answers again, from its own thread.
inline void tellDeviceAnswersAgain(const CRVNAlertSubject& device) {
  std::thread([=] {
    NotificationCenter::defaultCenter().post(Notification(
        SDKDeviceAnswersAgainNotification, Dict{{kSDKAlertDeviceUUIDKey, Value(device.deviceUUID)},
                                                {kSDKAlertDeviceNameKey, Value(device.deviceName)},
                                                {kSDKAlertDeviceHostKey, Value(device.deviceHost)}}));
  }).join();
}

class WindowsTest : public QtMainQueueTest {
 protected:
  void SetUp() override {
    // No session bus: what a test reads through the accessibility interfaces
    // would otherwise start a dbus-launch on the test display, left behind.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ASSERT_TRUE(testDisplay().running()) << testDisplay().error();
    UserDefaults::standard().set(MainViewController::kLastUsedMainWindowTab, 0);
    UserDefaults::standard().set("enableAudio", false);
    UserDefaults::standard().remove(AudioDriverManager::kAudioDriverConsentKey);
    controller = std::make_unique<MainViewController>(WindowServices{engine, devices, media});
    urls = std::make_shared<std::vector<QUrl>>();
    controller->setUrlOpener([list = urls](const QUrl& url) { list->push_back(url); });
    controller->showPopover();
    ASSERT_TRUE(processEventsUntil([&] { return controller->popover().isVisible(); }));
  }
  void TearDown() override {
    controller.reset();
    QApplication::processEvents();
    if (clock) setCurrentClock(previousClock);
  }
  QWidget* popover() { return &controller->popover(); }
  void withCurrentDevice(std::shared_ptr<CRVNRendererDevice> device) {
    devices->announce({device});
    ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == device; }));
    ASSERT_TRUE(
        processEventsUntil([&] { return controller->currentSubview() == controller->mainContentSubview(); }));
  }
  MirroringScreenVC* mirroringTab() {
    return qobject_cast<MirroringScreenVC*>(controller->currentTabViewSubviewVC());
  }
  // Clicks the play-a-file tab; answers its view, or null.
  PlayFileVC* openPlayFileTab() {
    QTabWidget* tabs = controller->tabView();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    return qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC());
  }
  // Picks the file at path with the tab's "Choose a Movie File…" button.
  void chooseFile(const std::string& path) {
    PlayFileVC::setFileChooser(
        [path](QWidget*) { return std::optional<QString>(QString::fromStdString(path)); });
    click(byAccessibleName<QPushButton>(popover(), QStringLiteral("Choose a Movie File…")));
  }
  // On the fake clock, a two-second clip plays on the TV "Den" from the
  // play-a-file tab, and the TV reports Playing; answers the tab, or null.
  PlayFileVC* playAClipOnDen() {
    useFakeClock();
    const std::string movie = (clipFolder.path() / "clip.mp4").string();
    if (!writeTestClip(movie, 2)) return nullptr;
    MediaConverter::sharedInstance().setCodecSupport(devices);
    withCurrentDevice(makeDevice("Den", "uuid-den"));
    PlayFileVC* tab = devices->currentDevice() ? openPlayFileTab() : nullptr;
    if (!tab) return nullptr;
    chooseFile(movie);
    if (!processEventsUntil([&] { return tab->stopButton()->isVisible(); })) return nullptr;
    clock->advance(seconds(0.1));
    if (!processEventsUntil([&] { return media->plays.size() == 1; })) return nullptr;
    media->report(CRVNDeviceTransportState::Playing);
    return tab;
  }
  // A sound server whose default output is the user's speakers, and a new
  // driver manager that sees it.
  void startSoundServer() {
    // No session bus for the sound server to start on the test display.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    soundServer = std::make_unique<PulseDaemon>();
    ASSERT_TRUE(soundServer->running()) << soundServer->error();
    if (const char* source = getenv("CRVN_SOURCE_DIR"))
      setenv("CRVN_RESOURCE_DIR", (std::filesystem::path(source) / "resources").c_str(), 1);
    ASSERT_TRUE(soundServer->loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(soundServer->setDefaultSink("test_speakers"));
    AudioDriverManager::resetSharedInstanceForTesting();
  }
  void useFakeClock() {
    previousClock = currentClock();
    clock = std::make_shared<FakeClock>();
    setCurrentClock(clock);
  }

  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
  std::shared_ptr<FakeMedia> media = std::make_shared<FakeMedia>();
  std::unique_ptr<MainViewController> controller;
  std::shared_ptr<std::vector<QUrl>> urls;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<Clock> previousClock;
  std::unique_ptr<PulseDaemon> soundServer;
  TempDir clipFolder;
};

}  // namespace crvn::test
