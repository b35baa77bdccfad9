#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/AudioDriverCheck.h"
#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/MainQueueRelay.h"
#include "app/ui/StartStopButton.h"
#include "app/ui/StartUnderWay.h"
#include "platform/capture/DisplayList.h"
#include "platform/capture/WindowList.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

namespace crvn {

class EmbeddedAlert;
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
  bool isStartUnderWay() const { return start_ && start_->isUnderWay(); }
  // What runs is stopped (another TV chosen, another tab, the quit): a start
  // whose checks run ends, and nothing of it reaches the TV.
  void stopStartUnderWay();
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
  using Start = std::shared_ptr<StartUnderWay>;
  // The start's checks, each on the device of the start, going on only while it is under way.
  void checkPlayerAndStartMirroringOnDevice(const Start& start);
  void checkAudioAndStartMirroringOnDevice(const Start& start);
  void installedCheckAnswered(const Start& start, bool installed);
  void samsungInstalledCheckAnswered(const Start& start, bool installed);
  void showPinDialog(const Start& start);
  void offerNativePlayer(const Start& start);
  // The TV or the sound server did not answer the start's check in time: the start is given up.
  void startChecksTimedOut(StartUnderWay::Awaited awaited);
  // The start ends without reaching the engine: the button and the status line say so.
  void endStartUnderWay();
  // The alert just asked for is the start's question to the user, which
  // goes with the start; it is shown (on the main queue) before this runs.
  void holdStartPrompt(const Start& start);
  void closeStartPrompt();
  // The device is still the current one: what is said of it still fits the window.
  bool isCurrentTV(const Device& device) const;
  // The checks are done: the start goes to the engine, which may end it at once.
  void startOnDevice(const Start& start);
  // A TV current (again) makes the word that none is chosen stale; a start
  // for a TV that is no longer the current one ends.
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
  // The last press of Start Mirroring.
  Start start_;
  QPointer<EmbeddedAlert> startPrompt_;
  // Each click on the sound check box; an answer for an earlier one is stale.
  uint64_t audioOptionAttempt_ = 0;
  // The refresh's question to the sound server has not been answered yet.
  bool audioLookPending_ = false;
  MainQueueRelay relay_;
};

}  // namespace crvn
