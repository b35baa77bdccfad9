#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/engine/DeviceSelectionControl.h"
#include "app/engine/MainViewControllerInterface.h"
#include "app/ui/DeviceMenuTitles.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/FirstTVChoice.h"
#include "app/ui/MainQueueRelay.h"
#include "app/ui/NetworkLossNotice.h"
#include "app/ui/OtherTVNotice.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/SDKAlertPresenter.h"
#include "platform/dispatch/Clock.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace crvn {

class HeldDeviceMenu;
class LaunchWindow;
class MediaPlaybackControl;
class MirroringEngineControl;
class Notification;
class PopoverWindow;
class StatusItem;
struct SoftwareUpdateCheckResult;
template <class T>
class Observable;

// The engine, device selection and media playback the windows drive.
struct WindowServices {
  std::shared_ptr<MirroringEngineControl> engine;
  std::shared_ptr<DeviceSelectionControl> devices;
  std::shared_ptr<MediaPlaybackControl> media;
};

// The windows' main controller: its view is the popover's content (status
// line, application menu, device menus, and a body that holds the tabs, the
// device-detection help, an embedded alert or a panel). It follows the
// engine, the device lists and the playback state, turns failures into
// embedded alerts, and stops what runs before a device change, a tab change
// or a quit. Everything runs on the main queue; observers hand their work to
// it.
class MainViewController final : public MainViewControllerInterface {
 public:
  static constexpr const char* kClassName = "MainViewController";
  static constexpr const char* kApplicationName = "CorvaneTV";
  static constexpr const char* kLastUsedMainWindowTab = "lastUsedMainWindowTab";
  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;
  using AlertCompletion = std::function<void(int response)>;
  using Style = EmbeddedAlert::Style;

  // Called on the GUI thread once the QApplication exists. The popover is a
  // window under the tray icon when a system tray exists, else a normal window.
  explicit MainViewController(WindowServices services);
  ~MainViewController() override;
  MainViewController(const MainViewController&) = delete;
  MainViewController& operator=(const MainViewController&) = delete;

  // The status item the windows open next to; not owned, may be none.
  void setStatusItem(StatusItem* statusItem) { statusItem_ = statusItem; }
  // The application's quit (the menu's last item).
  void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
  const std::function<void()>& quitHandler() const { return quit_; }
  // Follows the application's "update available" flag; none ends the observation.
  void observeUpdateAvailability(Observable<bool>* isUpdateAvailable);
  // How web pages and files are opened (the desktop's default handler).
  void setUrlOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
  void openUrl(const QUrl& url) const;

  // MainViewControllerInterface.
  void toggleMainWindowPopover() override;
  void showPopover() override;
  void showLaunchWindow() override;
  void stopActivitiesWithCompletionBlock(std::function<void()> completion) override;
  void tellBeforeQuit(const std::string& words) override;

  void closePopover();
  bool isPopoverShown() const;
  PopoverWindow& popover() { return *popover_; }
  LaunchWindow& launchWindow() { return *launchWindow_; }
  const WindowServices& services() const { return services_; }

  // The popover's body.
  void showCurrentSubview(QWidget* view);
  void refreshMainSubviewForcingSwitch(bool force);
  // The help tells what keeps this computer from finding TVs (checked in the background).
  void refreshDeviceDetectionHelpFieldText();
  QLabel* deviceDetectionHelpField() const { return deviceDetectionHelpField_; }
  QWidget* currentSubview() const { return currentSubview_; }
  QWidget* mainContentSubview() const { return mainContentSubview_; }
  QWidget* deviceDetectionHelpSubview() const { return deviceDetectionHelpSubview_; }
  void refreshTabView();
  void refreshAppStatus();
  QWidget* currentTabViewSubviewVC() const { return currentTabViewSubviewVC_; }

  bool isIdle() const;
  bool isPlayingFile() const;
  bool isAtScreenMirroringTab() const;

  // Embedded alerts; callable from any thread (built on the main queue).
  void showAlertWithMessageText(const QString& message, const QString& informativeText, Style style,
                                const QStringList& buttonTitles, const QString& suppressionFlag,
                                AlertCompletion completion);
  void showPinAlertWithMessageText(const QString& message, const QString& informativeText, Style style,
                                   const QStringList& buttonTitles, const QString& suppressionFlag,
                                   AlertCompletion completion);
  // The PIN field of the last PIN alert (null when none).
  QString pinText() const;
  EmbeddedAlert* currentAlert() const { return currentAlert_; }
  // Says that the device layer connects again to the TV of the play, which goes on meanwhile.
  ReconnectionNotice* reconnectionNotice() const { return reconnectionNotice_; }
  OtherTVNotice* otherTVNotice() const { return otherTVNotice_; }
  // Tells a play that ended with this computer's network.
  NetworkLossNotice& networkLossNotice() { return networkLoss_; }

  // Device menus.
  void refreshDevicesPopup();
  void refreshOtherDevicesPopup();
  void targetDeviceDidChange(int index);
  void otherDeviceClicked(int index);
  void openWebPageForDeviceAlias(const std::string& alias);
  void toggleConnectingMessage();
  void invalidateConnectionMessageTimer();

  // Observation and alerts.
  void enableCurrentDeviceObserver();
  void onMirroringEngineError(const Notification& notification);
  void showUserDeniedAlertInfo(const Notification& notification);
  // An alert of the device layer (its host delegate's alertFromSDK).
  void showSDKAlert(const Notification& notification);
  // Stops a file's playback that failed (with the failure's words, when it
  // has some), or whose TV is gone, and tells the play-a-file tab.
  void stopFilePlaybackAfterFailure(bool tvIsGone, const QString& words = QString());
  // The device layer connects again to that device, lost during a play.
  bool isReconnecting(const CRVNRendererDevice& device) const { return sdkAlerts_.isReconnecting(device); }
  // The user presses Stop in a tab (a lost TV's alert then says that the play was stopped).
  void userStopsPlay() { sdkAlerts_.userStopsPlay(); }
  QString getMenuPathForDifferentYearSamsungTV() const;
  void showNativePlayerInstallationInstructionsForDevice(const Device& device);
  void setIsSentPin(bool sent) { isSentPin_ = sent; }
  bool isSentPin() const { return isSentPin_; }

  // Application menu.
  void showAppMenu();
  void showAboutPanel();
  void checkForUpdates();
  // The outcome of a check the user asked for, in the popover's alert.
  void showUpdateCheckResult(const SoftwareUpdateCheckResult& result);
  // Opens the maker's support page.
  void requestSupport();

  // Widgets, for the tests and the panels.
  QComboBox* devicePopup() const { return devicePopup_; }
  QComboBox* otherDevicesPopup() const { return otherDevicesPopup_; }
  QTabWidget* tabView() const { return tabView_; }
  QLabel* appStatusField() const { return appStatusField_; }
  QMenu* appMenu() const { return appMenu_; }
  QPushButton* updateAvailableButton() const { return updateAvailableButton_; }
  QString statusItemImageName() const { return statusItemImageName_; }

  // The time a start's checks may take before the start is given up.
  static constexpr Duration kStartChecksTimeout = std::chrono::seconds(30);

 private:
  friend class SDKAlertPresenter;  // runs its alerts
  void buildView();
  void buildAppMenu();
  void enableKVO();
  void disableKVO();
  void runAlert(EmbeddedAlert* alert, const QString& suppressionFlag, AlertCompletion completion);
  void endAlert(EmbeddedAlert* alert, int response);
  // The user's pick of a listed TV is the chosen TV, and the alerts turn to it.
  void choosePick(const Device& device) {
    services_.devices->chooseDevice(device);
    sdkAlerts_.userPicks(device);
  }
  void onSupportedDevicesChanged();
  // A search for TVs has settled: the one TV listed may be chosen by itself.
  void onSearchSettled();
  void onTransportStateChanged();
  void onCurrentDevicePermissionChanged();
  // `unreadableDepth`: the X display's colour depth that the report names (0: none).
  void handleMirroringEngineError(int code, uint32_t unreadableDepth);
  // The screen could not be captured: the alert says why.
  void handleMirroringEngineError106(uint32_t unreadableDepth);
  void showAlertFailedPlayback(const QString& informativeText);
  void showDeniedAlert(const QString& name);
  void tabChanged(int index);
  void selectTab(int index);
  QPoint placeNextToStatusItem(QSize size) const;

  WindowServices services_;
  StatusItem* statusItem_ = nullptr;
  std::function<void()> quit_;
  std::function<void(const QUrl&)> urlOpener_;
  std::unique_ptr<PopoverWindow> popover_;
  std::unique_ptr<LaunchWindow> launchWindow_;

  // The view.
  QWidget* mainView_ = nullptr;
  QLabel* appNameField_ = nullptr;
  QLabel* appStatusField_ = nullptr;
  QToolButton* appMenuButton_ = nullptr;
  QMenu* appMenu_ = nullptr;
  QAction* miAbout_ = nullptr;
  QAction* miCheckUpdates_ = nullptr;
  QPushButton* updateAvailableButton_ = nullptr;
  QPushButton* buttonInstallReceiverApp_ = nullptr;
  QComboBox* devicePopup_ = nullptr;
  QComboBox* otherDevicesPopup_ = nullptr;
  ReconnectionNotice* reconnectionNotice_ = nullptr;
  OtherTVNotice* otherTVNotice_ = nullptr;
  // The entries of the two device menus, owned by their pop-up buttons.
  HeldDeviceMenu* deviceMenu_ = nullptr;
  HeldDeviceMenu* otherDevicesMenu_ = nullptr;
  // Counts the user's picks of a TV: a pick waiting for a stop is made only while it is the latest.
  uint64_t devicePick_ = 0;
  FirstTVChoice targetChoice_{services_.devices};
  QWidget* currentSubviewContainer_ = nullptr;
  QWidget* mainContentSubview_ = nullptr;
  QWidget* deviceDetectionHelpSubview_ = nullptr;
  QLabel* deviceDetectionHelpField_ = nullptr;
  bool deviceDetectionCheckRunning_ = false;
  QTabWidget* tabView_ = nullptr;
  QPointer<QWidget> currentSubview_;
  QPointer<QWidget> currentTabViewSubviewVC_;
  int selectedTab_ = 0;
  QString statusItemImageName_ = QStringLiteral("MenubarIcon");
  bool updateAvailable_ = false;
  Observable<bool>* updateAvailability_ = nullptr;

  // Embedded alerts.
  QPointer<EmbeddedAlert> currentAlert_;
  AlertCompletion currentAlertCompletion_;
  QString suppressionFlag_;
  // What the status line says as the program quits; none before.
  std::optional<QString> quitWords_;
  QPointer<EmbeddedAlert> pinAlert_;
  SDKAlertPresenter sdkAlerts_{*this};
  NetworkLossNotice networkLoss_{*this};

  // Connecting message and permissions.
  Cancelable connectingMessageTimer_;
  bool isInTransitioningState_ = false;
  bool isContinueClicked_ = false;
  int32_t toggleSwitch_ = 0;
  int32_t prevTransportState_ = 0;
  QString samsungConnectProductCap_;
  bool isSentPin_ = false;
  bool showedDeniedAlertOnce_ = false;
  Device observedDevice_;

  MainQueueRelay relay_;
};

}  // namespace crvn
