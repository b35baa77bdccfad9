#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/AudioDriverCheck.h"
#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/MainQueueRelay.h"
#include "app/ui/StartStopButton.h"
#include "platform/capture/DisplayList.h"
#include "platform/capture/WindowList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace crvn {

class MainViewController;
class Notification;

// The screen-mirroring tab: the source (a display or a window), the sound and
// scale options, the start/stop button with its checks, and the progress.
// Made anew each time the tab is selected. Main queue only; its observers
// hand their work to the main queue.
class MirroringScreenVC final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kClassName = "MirroringScreenVC";
  using Device = DeviceSelectionControl::Device;

  MirroringScreenVC(MainViewController& mainViewController, QWidget* parent);
  ~MirroringScreenVC() override;

  void refresh();
  void refreshMirroringSourcePopup();
  // The source list's menu is about to open: its entries are read afresh.
  void menuWillOpen();
  // False when the source is a window that is no longer listed or no longer
  // shown (closed or minimised): a start then mirrors nothing.
  bool isChosenWindowShown() const;
  // False when the source is a window and the window of that number is not
  // the one the user picked (it closed, and another may have its number).
  bool isChosenWindowPicked() const;
  // A display's entry: its RandR output and its size in pixels.
  static QString displayName(const DisplayInfo& display);
  void refreshScreenMirroringControls();
  void startProgressIndicator();
  // The source list's action: hands the chosen display or window to the
  // engine and moves a running capture over to it.
  void setSource(int index);
  // The button's action: a press of "Start Mirroring" only starts, one of
  // "Stop Mirroring" only stops.
  void startOrStopMirroring(StartStopButton::Face pressed);
  // A start is running its checks: it has not yet reached the engine.
  bool isStartUnderWay() const { return startPending_; }
  void checkPlayerAndStartMirroringOnDevice(const Device& device);
  void checkAudioAndStartMirroringOnDevice(const Device& device);
  std::optional<QString> appStatusDescription() const;

  // The sound option (the default "enableAudio" and the check box). The
  // sound server is asked on a queue of its own: a click on the check box
  // switches the option on once its answer has come.
  bool isAudioEnabled() const { return isAudioEnabled_; }
  void setIsAudioEnabled(bool enabled);
  void enableAudio(bool clickedOn);
  // The help that fits what the sound server answered.
  void showEnableAudioHelp(const AudioDriverState& state);
  // The driver installs with the program: the prompt offers to install it.
  void showInstallAudioDriverPrompt();
  // Without a sound server there is nowhere to add the driver: the help says what to install.
  void showInstallSoundServerHelp();
  // The sound server program is installed but not running: the help says how to start it.
  void showStartSoundServerHelp(const std::string& program);
  // The sound server runs and does not answer: the help says so, and how to
  // restart it. Nothing is changed.
  void showSoundServerNotAnsweringHelp(const std::optional<std::string>& program);

  // The Samsung television's permission for this computer.
  void showAllowConnectionAlert();
  void closeAllowConnectionAlert();
  void showUserDeniedAlertInfo(const Notification& notification);
  void showAlert(const QString& name);
  QString getMenuPathForDifferentYearSamsungTV() const;
  static constexpr Duration kAllowConnectionCheckDelay = std::chrono::milliseconds(2000);
  static constexpr Duration kNativeAppConnectionCheckDelay = std::chrono::milliseconds(1500);

  QComboBox* sourcePopup() const { return sourcePopup_; }
  StartStopButton* startStopButton() const { return startStopButton_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  QLabel* messageField() const { return messageField_; }

 private:
  // The sound server help with a button that copies `command`; `what` names
  // the command in the log ("install", "start").
  void showSoundServerHelp(const QString& title, const QString& text, const QString& copyButton,
                           const QString& command, const char* what);
  void handleTVStateChange();
  // The scale option changed: a running display capture restarts with it.
  void scaleOptionChanged(bool enabled);
  // The engine became idle: a mirroring (or its start) has ended.
  void mirroringEnded();
  // The user chose another display during a mirroring: a smaller stream
  // restarts the mirroring.
  void capturedDisplayChanged(uint32_t display);
  void installedCheckAnswered(const Device& device, bool installed, uint64_t attempt);
  void samsungInstalledCheckAnswered(const Device& device, bool installed, uint64_t attempt);
  void showPinDialog();
  void offerNativePlayer(const Device& device);
  // A start whose checks have not reached the engine after the time-out is given up.
  void armStartTimeout();
  void startChecksTimedOut(uint64_t attempt);
  // The start ends without reaching the engine: the button and the status line say so.
  void endStartUnderWay();
  bool isCurrentAttempt(uint64_t attempt) const { return attempt == startAttempt_ && startPending_; }
  void startOnDevice(const Device& device);
  // A TV current (again) makes the word that none is chosen stale.
  void currentDeviceChanged();

  MainViewController& main_;
  QComboBox* sourcePopup_;
  QCheckBox* enableAudioCheckbox_;
  QCheckBox* scaleDisplayCheckbox_;
  StartStopButton* startStopButton_;
  QProgressBar* progressIndicator_;
  QLabel* messageField_;
  std::vector<uint32_t> displays_;
  std::vector<WindowInfo> windows_;
  bool isAudioEnabled_ = false;
  bool mirroringStarted_ = false;
  bool showingConnectionRequest_ = false;
  bool isShowingAllowConnectionAlert_ = false;
  bool showedDeniedAlertOnce_ = false;
  QString samsungConnectProductCap_;
  uint64_t startAttempt_ = 0;
  bool startPending_ = false;
  // Each click on the sound check box; an answer for an earlier one is stale.
  uint64_t audioOptionAttempt_ = 0;
  // The refresh's question to the sound server has not been answered yet.
  bool audioLookPending_ = false;
  Cancelable startTimeout_;
  MainQueueRelay relay_;
};

}  // namespace crvn
