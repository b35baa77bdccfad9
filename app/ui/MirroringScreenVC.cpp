#include "app/ui/MirroringScreenVC.h"

#include <unistd.h>

#include <algorithm>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/engine/AppDelegate.h"
#include "app/engine/AudioDriverManager.h"
#include "app/engine/CaptureEngine.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/engine/SampleProcessorControl.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MirroringSoundNotice.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/SourcePopup.h"
#include "app/ui/UiTexts.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/capture/DisplayList.h"
#include "platform/capture/WindowIdentity.h"
#include "platform/capture/WindowList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn {

namespace {

constexpr int kIdle = int(MirroringEngineState::idle);
constexpr int kStarting = int(MirroringEngineState::starting);
constexpr int kMirroring = int(MirroringEngineState::mirroring);
constexpr int kStopping = int(MirroringEngineState::stopping);

bool isSamsungDevice(const MirroringScreenVC::Device& device) {
  const std::string alias = device->alias().value_or("");
  return alias == "SamsungTV" || alias == "SamsungTVNative";
}

bool isSamsung2015Or2016ReceiverApp(const MirroringScreenVC::Device& device) {
  const std::string cap = device->productCap().value_or("");
  return device->alias().value_or("") == "SamsungTVNative" &&
         (cap.find("Y2015") != std::string::npos || cap.find("Y2016") != std::string::npos);
}

bool answersIsConnected(const MirroringScreenVC::Device& device) {
  return device->respondsTo(CRVNPlayerPresentationMember::isConnected);
}

bool answersIsNativeAppConnected(const MirroringScreenVC::Device& device) {
  return device->respondsTo(CRVNPlayerPresentationMember::isNativeAppConnected);
}

}  // namespace

MirroringScreenVC::MirroringScreenVC(MainViewController& mainViewController, QWidget* parent)
    : QWidget(parent), main_(mainViewController) {
  setObjectName(QStringLiteral("MirroringScreenVC"));
  setAccessibleName(QStringLiteral("Screen Mirroring"));
  auto* layout = new QVBoxLayout(this);
  auto* sources = new SourcePopup(this);
  // Windows opened and displays attached since the tab was shown are listed too.
  sources->setMenuWillOpen([this] { menuWillOpen(); });
  sourcePopup_ = named(sources, "sourcePopup", QStringLiteral("Source"));
  connect(sourcePopup_, &QComboBox::activated, this, [this](int index) { setSource(index); });
  layout->addWidget(sourcePopup_);
  enableAudioCheckbox_ = named(new QCheckBox(QStringLiteral("Play the computer's sound on TV"), this),
                               "enableAudioCheckbox", QStringLiteral("Play the computer's sound on TV"));
  // Toggled, not clicked: assistive technologies toggle a check box without a click.
  connect(enableAudioCheckbox_, &QCheckBox::toggled, this, [this](bool on) { enableAudio(on); });
  layout->addWidget(enableAudioCheckbox_);
  scaleDisplayCheckbox_ = named(new QCheckBox(QStringLiteral("Scale Display to Fit the TV Screen"), this),
                                "scaleDisplayCheckbox", QStringLiteral("Scale Display to Fit the TV Screen"));
  scaleDisplayCheckbox_->setChecked(UserDefaults::standard().boolForKey("fillTvScreen"));
  connect(scaleDisplayCheckbox_, &QCheckBox::toggled, this, [this](bool on) {
    UserDefaults::standard().set("fillTvScreen", on);
    scaleOptionChanged(on);
  });
  layout->addWidget(scaleDisplayCheckbox_);
  auto* row = new QHBoxLayout();
  startStopButton_ = new StartStopButton(this);
  startStopButton_->setObjectName(QStringLiteral("startStopButton"));
  // While a start runs or the engine stops the progress shows instead of the
  // button; a press of the hidden button (an accessibility client can press
  // it) does nothing.
  startStopButton_->setAction([this](StartStopButton::Face pressed) { startOrStopMirroring(pressed); });
  row->addWidget(startStopButton_);
  progressIndicator_ = named(new QProgressBar(this), "progressIndicator", QStringLiteral("Progress"));
  progressIndicator_->setRange(0, 0);
  progressIndicator_->setTextVisible(false);
  progressIndicator_->hide();
  row->addWidget(progressIndicator_);
  layout->addLayout(row);
  messageField_ = namedLabel(this, "mirroringMessageField", QStringLiteral("Message"));
  messageField_->setTextFormat(Qt::PlainText);
  messageField_->setWordWrap(true);
  messageField_->hide();
  layout->addWidget(messageField_);
  layout->addWidget(new MirroringSoundNotice(main_.services().engine, this));
  layout->addStretch(1);

  // Set-up of a shown tab: the sound option from the defaults, the sources, the controls.
  setIsAudioEnabled(UserDefaults::standard().boolForKey("enableAudio"));
  refresh();
  const WindowServices& services = main_.services();
  if (services.engine) {
    services.engine->currentStateObservable().observe(this, relay_.relay([this] {
      if (main_.services().engine->currentState() == kIdle) mirroringEnded();
      refresh();
    }));
    services.engine->capturedDisplayIDObservable().observe(
        this, relay_.relay([this] { refreshMirroringSourcePopup(); }));
    services.engine->capturedWindowNumberObservable().observe(
        this, relay_.relay([this] { refreshMirroringSourcePopup(); }));
  }
  if (services.media) {
    services.media->transportStateObservable().observe(this, relay_.relay([this] { handleTVStateChange(); }));
  }
  if (services.devices)
    services.devices->currentDeviceObservable().observe(this,
                                                        relay_.relay([this] { currentDeviceChanged(); }));
  NotificationCenter::defaultCenter().addObserver(
      this, texts::kRendererUnauthorizedDeviceNotification, nullptr,
      [this](const Notification& notification) { showUserDeniedAlertInfo(notification); });
}

MirroringScreenVC::~MirroringScreenVC() {
  NotificationCenter::defaultCenter().removeObserver(this);
  relay_.invalidate();
  if (start_) start_->end();
  const WindowServices& services = main_.services();
  if (services.engine) {
    services.engine->currentStateObservable().removeObserver(this);
    services.engine->capturedDisplayIDObservable().removeObserver(this);
    services.engine->capturedWindowNumberObservable().removeObserver(this);
  }
  if (services.media) services.media->transportStateObservable().removeObserver(this);
  if (services.devices) services.devices->currentDeviceObservable().removeObserver(this);
}

void MirroringScreenVC::refresh() {
  refreshMirroringSourcePopup();
  refreshScreenMirroringControls();
  // A driver that went with a restart of the sound server is added again at
  // the next start, and a server that does not answer changes nothing: only
  // when no sound server runs is the option given up.
  if (!isAudioEnabled_ || audioLookPending_) return;
  audioLookPending_ = true;
  AudioDriverCheck::run(AudioDriverManager::sharedInstance(), AudioDriverCheck::Step::look,
                        relay_.guarded([this](const AudioDriverState& state) {
                          audioLookPending_ = false;
                          if (isAudioEnabled_ && state.server == SoundServerState::notRunning)
                            setIsAudioEnabled(false);
                        }));
}

void MirroringScreenVC::refreshMirroringSourcePopup() {
  auto engine = main_.services().engine;
  sourcePopup_->clear();
  displays_.clear();
  windows_.clear();
  bool found = false;
  for (const DisplayInfo& display : DisplayList::displays()) {
    displays_.push_back(display.displayID);
    sourcePopup_->addItem(displayName(display));
    if (engine && display.displayID == engine->capturedDisplayID() && engine->capturedWindowNumber() == -1) {
      sourcePopup_->setCurrentIndex(sourcePopup_->count() - 1);
      found = true;
    }
  }
  const int separator = sourcePopup_->count();
  sourcePopup_->insertSeparator(separator);
  const int64_t ownProcess = getpid();
  for (const WindowInfo& window : WindowList::windows()) {
    if (window.width < 100 || window.height < 100 || window.ownerName.empty() || window.name.empty()) continue;
    // Mirroring the program's own popover or panels would only show them.
    if (window.ownerPID == ownProcess) continue;
    // Each window goes right below the separator: the list shows the top window first.
    sourcePopup_->insertItem(separator + 1, QStringLiteral("%1 - %2").arg(QString::fromStdString(window.ownerName),
                                                                          QString::fromStdString(window.name)));
    windows_.insert(windows_.begin(), window);
  }
  const int64_t chosenWindow = engine ? engine->capturedWindowNumber() : -1;
  // A window of the chosen number that is not the one picked is not the source.
  const bool picked = chosenWindow != -1 && isChosenWindowPicked();
  for (size_t i = 0; picked && i < windows_.size(); ++i) {
    if (windows_[i].windowNumber != chosenWindow) continue;
    sourcePopup_->setCurrentIndex(separator + 1 + int(i));
    found = true;
  }
  if (found || !engine) return;
  // Nothing but the source the user sees chosen is ever mirrored: a chosen
  // window that is gone leaves no source until the user picks one; a display
  // that is gone (or none chosen yet) gives way to the first, shown chosen,
  // only outside a mirroring.
  if (chosenWindow != -1 || engine->currentState() != kIdle) {
    sourcePopup_->setCurrentIndex(-1);
    return;
  }
  engine->setCapturedDisplayID(displays_.empty() ? 0 : displays_.front());
  if (!displays_.empty()) sourcePopup_->setCurrentIndex(0);
}

void MirroringScreenVC::menuWillOpen() { refreshMirroringSourcePopup(); }

bool MirroringScreenVC::isChosenWindowShown() const {
  auto engine = main_.services().engine;
  if (!engine || engine->capturedWindowNumber() == -1) return true;
  if (!isChosenWindowPicked()) return false;
  // A window that is not viewable (minimised) gives no images either.
  return std::any_of(windows_.begin(), windows_.end(), [&](const WindowInfo& window) {
    return window.windowNumber == engine->capturedWindowNumber() && window.viewable;
  });
}

bool MirroringScreenVC::isChosenWindowPicked() const {
  auto engine = main_.services().engine;
  const std::shared_ptr<WindowIdentity> window = engine->capturedWindow();
  return window && window->windowNumber() == engine->capturedWindowNumber() && window->isPickedWindow();
}

QString MirroringScreenVC::displayName(const DisplayInfo& display) {
  if (display.name.empty()) return QStringLiteral("Unknown display");
  return QStringLiteral("%1 (%2 × %3)")
      .arg(QString::fromStdString(display.name))
      .arg(display.width)
      .arg(display.height);
}

void MirroringScreenVC::setSource(int index) {
  auto engine = main_.services().engine;
  if (!engine) return;
  messageField_->hide();
  const std::shared_ptr<CaptureEngine> captureEngine = engine->captureEngine();
  const std::shared_ptr<SampleProcessorControl> sampleProcessor = engine->sampleProcessorControl();
  const int64_t previousWindowNumber = engine->capturedWindowNumber();
  if (captureEngine) captureEngine->stopScreenCapture();
  const int separator = static_cast<int>(displays_.size());
  if (index < 0 || index == separator || index > separator + static_cast<int>(windows_.size())) {
    CRVNLog(this, QStringLiteral("WARNING: item = (null), itemIndex = %1, separatorIndex = %2 in %3")
                      .arg(index)
                      .arg(separator)
                      .arg(QStringLiteral("-[MirroringScreenVC setSource:]"))
                      .toStdString());
    engine->setCapturedDisplayID(0);
    engine->setCapturedWindowNumber(-1);
    return;
  }
  bool marginChanged = false;
  if (index < separator) {
    const uint32_t display = displays_[static_cast<size_t>(index)];
    const bool displayChanged = display != engine->capturedDisplayID();
    engine->setCapturedDisplayID(display);
    // Checked before a new display stream takes the stream's height.
    if (displayChanged) capturedDisplayChanged(display);
    engine->setCapturedWindowNumber(-1);
    CRVNLog(this, QStringLiteral("Mirroring source changed to the display with ID %1").arg(engine->capturedDisplayID()).toStdString());
    if (captureEngine) captureEngine->startScreenCapture();
    if (previousWindowNumber != -1 && sampleProcessor && engine->isMirroring()) {
      CRVNLog(this, "Mirroring source changed from an app window to a display; decrease acceleration margin");
      sampleProcessor->increaseAccelerationMarginBy(-3.0);
      marginChanged = true;
    }
  } else {
    // A window is captured from its own images, which the engine takes frame by frame.
    engine->setCapturedWindow(windows_[static_cast<size_t>(index - separator - 1)]);
    engine->setCapturedDisplayID(0);
    CRVNLog(this, QStringLiteral("Mirroring source changed to the window number %1").arg(engine->capturedWindowNumber()).toStdString());
    if (previousWindowNumber == -1 && sampleProcessor && engine->isMirroring()) {
      CRVNLog(this, "Mirroring source changed from a display to an app window; increase acceleration margin");
      sampleProcessor->increaseAccelerationMarginBy(3.0);
      marginChanged = true;
    }
  }
  if (marginChanged && main_.services().devices &&
      main_.services().devices->currentDeviceAlias() == "LGTVNative")
    engine->restartMirroringOrStartIfIdle(false);
}

void MirroringScreenVC::scaleOptionChanged(bool enabled) {
  CRVNLog(this, QStringLiteral("\"Scale Display to Fit the TV Screen\" is %1")
                    .arg(enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                    .toStdString());
  auto engine = main_.services().engine;
  if (!engine || !engine->isMirroring()) return;
  const std::shared_ptr<CaptureEngine> captureEngine = engine->captureEngine();
  // A window's images read the option image by image; only a display stream
  // takes it when it starts.
  if (!captureEngine || !captureEngine->isCapturing() || engine->capturedWindowNumber() != -1) return;
  CRVNLog(this, "Restart screen capture");
  captureEngine->stopScreenCapture();
  captureEngine->startScreenCapture();
}

void MirroringScreenVC::mirroringEnded() {
  // The option holds within one mirroring: the user ticks it again for the next.
  if (!UserDefaults::standard().boolForKey("fillTvScreen")) return;
  CRVNLog(this, "The mirroring has ended: the scale option is switched off");
  UserDefaults::standard().set("fillTvScreen", false);
  scaleDisplayCheckbox_->setChecked(false);
}

void MirroringScreenVC::capturedDisplayChanged(uint32_t display) {
  auto engine = main_.services().engine;
  // Only a running mirroring restarts, never one that is starting or stopping.
  if (engine->currentState() != kMirroring) return;
  engine->defineTargetStreamResolution();
  const std::shared_ptr<SampleProcessorControl> sampleProcessor = engine->sampleProcessorControl();
  const int64_t currentHeight = sampleProcessor ? int64_t(sampleProcessor->videoSettings().height) : 0;
  if (UserDefaults::standard().integerForKey("videoStreamHeight") >= currentHeight) return;
  CRVNLog(this,
          QStringLiteral(
              "Mirrored display has changed to a smaller one %1, restart stream with a lower resolution")
              .arg(display)
              .toStdString());
  engine->restartMirroringOrStartIfIdle(false);
}

void MirroringScreenVC::refreshScreenMirroringControls() {
  const int state = main_.services().engine ? main_.services().engine->currentState() : kIdle;
  if (state == kStarting || state == kStopping) {
    startProgressIndicator();
    return;
  }
  startStopButton_->showFace(state == kMirroring ? StartStopButton::Face::stop
                                                 : StartStopButton::Face::start);
  // A start still running its checks keeps the progress.
  if (isStartUnderWay()) return;
  startStopButton_->show();
  progressIndicator_->hide();
  enableAudioCheckbox_->setEnabled(true);
  scaleDisplayCheckbox_->setEnabled(true);
  sourcePopup_->setEnabled(true);
}

void MirroringScreenVC::startProgressIndicator() {
  startStopButton_->hide();
  progressIndicator_->show();
  enableAudioCheckbox_->setEnabled(false);
  scaleDisplayCheckbox_->setEnabled(false);
  sourcePopup_->setEnabled(false);
}

void MirroringScreenVC::startOrStopMirroring(StartStopButton::Face pressed) {
  const WindowServices& services = main_.services();
  const Device device = services.devices ? services.devices->currentDevice() : nullptr;
  if (!device) {
    CRVNLog(this, "No TV is chosen: nothing is mirrored");
    showText(messageField_, QString::fromUtf8(texts::kNoTVChosenText));
    messageField_->show();
    return;
  }
  const bool idle = services.engine->currentState() == kIdle;
  if (pressed == StartStopButton::Face::start && (!idle || isStartUnderWay())) {
    CRVNLog(this,
            "Start Mirroring was pressed while a mirroring starts, runs or stops: nothing more is started");
    return;
  }
  if (pressed == StartStopButton::Face::stop && idle) {
    CRVNLog(this, "Stop Mirroring was pressed while nothing is mirrored: nothing is stopped");
    return;
  }
  messageField_->hide();
  if (pressed == StartStopButton::Face::start) {
    refreshMirroringSourcePopup();
    if (!isChosenWindowShown()) {
      CRVNLog(this, "The chosen window is no longer shown: nothing is mirrored");
      showText(messageField_, QString::fromUtf8(texts::kChosenWindowNotShownText));
      messageField_->show();
      return;
    }
    startProgressIndicator();
    CRVNLog(this, QStringLiteral("User starts mirroring %1 to %2")
                      .arg(services.engine->capturedWindowNumber() != -1 ? QStringLiteral("an application window")
                                                                         : QStringLiteral("a display"),
                           qs(device->friendlyName()))
                      .toStdString());
    AppDelegate::trackGoogleAnalyticsEventWithAction("User starts mirroring", std::nullopt);
    const Start start = std::make_shared<StartUnderWay>(
        device, MainViewController::kStartChecksTimeout,
        [this](StartUnderWay::Awaited awaited) { startChecksTimedOut(awaited); });
    start_ = start;
    // Painted now: the checks may hold the main thread for a while (a Cast
    // start sets the capture up before it returns), and until then the
    // screen would still show the button just pressed.
    main_.refreshAppStatus();
    window()->repaint();
    checkPlayerAndStartMirroringOnDevice(start);
  } else {
    CRVNLog(this, QStringLiteral("User stops mirroring at %1").arg(qs(device->friendlyName())).toStdString());
    AppDelegate::trackGoogleAnalyticsEventWithAction("User stops mirroring", std::nullopt);
    main_.userStopsPlay();
    services.engine->stopMirroringWithCompletionBlock(nullptr);
  }
  // The window says what the press began before anything else is read of it.
  refreshScreenMirroringControls();
  main_.refreshAppStatus();
}

void MirroringScreenVC::stopStartUnderWay() {
  if (!isStartUnderWay()) return;
  CRVNLog(this,
          QStringLiteral("The start of the mirroring to \"%1\" is stopped: nothing of it reaches the TV")
              .arg(qs(start_->device()->friendlyName()))
              .toStdString());
  endStartUnderWay();
}

void MirroringScreenVC::endStartUnderWay() {
  if (start_) start_->end();
  closeStartPrompt();
  refreshScreenMirroringControls();
  main_.refreshAppStatus();
}

void MirroringScreenVC::holdStartPrompt(const Start& start) {
  relay_.post([this, start] {
    startPrompt_ = main_.currentAlert();
    if (!start->isUnderWay()) closeStartPrompt();
  });
}

void MirroringScreenVC::closeStartPrompt() {
  const QPointer<EmbeddedAlert> prompt = std::exchange(startPrompt_, nullptr);
  if (prompt && main_.currentAlert() == prompt) main_.refreshMainSubviewForcingSwitch(true);
}

bool MirroringScreenVC::isCurrentTV(const Device& device) const {
  return main_.services().devices->currentDevice() == device;
}

void MirroringScreenVC::startChecksTimedOut(StartUnderWay::Awaited awaited) {
  if (awaited == StartUnderWay::Awaited::soundServer) {
    CRVNLog(this, "The sound server does not answer: the mirroring does not start");
    endStartUnderWay();
    showSoundServerNotAnsweringHelp(std::nullopt);
    return;
  }
  CRVNLog(this, "The TV did not answer the checks before the start; the start is given up");
  endStartUnderWay();
  showText(messageField_,
           QStringLiteral("The TV did not answer. Please check that it is switched on and try again."));
  messageField_->show();
}

void MirroringScreenVC::checkPlayerAndStartMirroringOnDevice(const Start& start) {
  auto devices = main_.services().devices;
  const Device& device = start->device();
  const bool samsung = isSamsungDevice(device);
  if (samsung) samsungConnectProductCap_ = qs(device->productCap().value_or(""));
  if (samsung && answersIsConnected(device) && !device->isConnected()) {
    // The television has not allowed this computer yet.
    CRVNLog(
        this,
        QStringLiteral("SamsungTV device.productCap is %1 ").arg(samsungConnectProductCap_).toStdString());
    relay_.after(kAllowConnectionCheckDelay, [this, device] {
      if (isCurrentTV(device) && answersIsConnected(device) && !device->isConnected())
        showAllowConnectionAlert();
    });
    start->waitFor(StartUnderWay::Awaited::tv);
    devices->isNativePlayerInstalledOnDevice(device, relay_.relay([this, start](bool installed) {
      samsungInstalledCheckAnswered(start, installed);
    }));
    return;
  }
  if (isSamsung2015Or2016ReceiverApp(device) && answersIsNativeAppConnected(device) &&
      !device->isNativeAppConnected()) {
    showAllowConnectionAlert();
    devices->launchNativePlayerIfRequiredOnDevice(device, [](bool) {});
    // The user starts again once the receiver application is connected.
    endStartUnderWay();
    return;
  }
  if (devices->doesNativePlayerExistForDevice(device)) {
    start->waitFor(StartUnderWay::Awaited::tv);
    devices->isNativePlayerInstalledOnDevice(
        device, relay_.relay([this, start](bool installed) { installedCheckAnswered(start, installed); }));
    const Device current = devices->currentDevice();
    if (current && current->respondsTo(CRVNPlayerPresentationMember::isConnecting) && current->isConnecting()) {
      main_.enableCurrentDeviceObserver();
      showPinDialog(start);
      showingConnectionRequest_ = true;
    }
    return;
  }
  main_.setIsSentPin(false);
  checkAudioAndStartMirroringOnDevice(start);
}

void MirroringScreenVC::samsungInstalledCheckAnswered(const Start& start, bool installed) {
  CRVNLog(this,
          std::string("SamsungTV Native player is [") + (installed ? "Installed" : "Not installed") + "]");
  // A start that has ended asks the TV nothing more.
  if (!start->isUnderWay()) return;
  const Device& device = start->device();
  if (!answersIsConnected(device) || !device->isConnected()) {
    // The delayed check shows the allow-connection alert; the user starts again after allowing.
    endStartUnderWay();
    return;
  }
  CRVNLog(this, QStringLiteral("SamsungTV Native player is alias [%1] productCap [%2]")
                    .arg(qs(device->alias().value_or("")), qs(device->productCap().value_or("")))
                    .toStdString());
  if (!isSamsung2015Or2016ReceiverApp(device)) return checkPlayerAndStartMirroringOnDevice(start);
  CRVNLog(this, "SamsungTV Native player launchNativePlayerIfRequiredOnDevice called");
  main_.services().devices->launchNativePlayerIfRequiredOnDevice(device, relay_.relay([this, device](bool) {
    if (answersIsNativeAppConnected(device) && device->isNativeAppConnected()) closeAllowConnectionAlert();
  }));
  relay_.after(kNativeAppConnectionCheckDelay, [this, device] {
    if (isCurrentTV(device) && answersIsNativeAppConnected(device) && !device->isNativeAppConnected())
      showAllowConnectionAlert();
  });
  endStartUnderWay();
}

void MirroringScreenVC::showAllowConnectionAlert() {
  main_.showAlertWithMessageText(
      QStringLiteral("Allow Connection with TV"), QString::fromUtf8(texts::kAllowConnectionText),
      MainViewController::Style::informational, {QStringLiteral("Continue")}, QString(), nullptr);
  isShowingAllowConnectionAlert_ = true;
  showedDeniedAlertOnce_ = false;
}

void MirroringScreenVC::closeAllowConnectionAlert() {
  if (!isShowingAllowConnectionAlert_) return;
  main_.refreshMainSubviewForcingSwitch(true);
  isShowingAllowConnectionAlert_ = false;
}

void MirroringScreenVC::showUserDeniedAlertInfo(const Notification& notification) {
  const Value* code = notification.userInfo().find("ErrorCode");
  if (!code || code->asInt().value_or(0) != 401) return;
  const Value* nameValue = notification.userInfo().find("DeviceFriendlyName");
  const QString name =
      nameValue && nameValue->asString() ? QString::fromStdString(*nameValue->asString()) : QString();
  relay_.post([this, name] {
    if (showedDeniedAlertOnce_) {
      CRVNLog(this, "Denied notification already shown.Ignore!");
      return;
    }
    showedDeniedAlertOnce_ = true;
    CRVNLog(this, QStringLiteral("Denied/ Closed connection on the device [%1]").arg(name).toStdString());
    showAlert(name);
    if (auto media = main_.services().media) media->reloadDevices();
  });
}

void MirroringScreenVC::showAlert(const QString& name) {
  CRVNLog(this, QStringLiteral("Showing Denied Alert for TV %1").arg(name).toStdString());
  closeAllowConnectionAlert();
  main_.showAlertWithMessageText(
      QStringLiteral("Please give the permission on your TV!"),
      QString::fromUtf8(texts::kDeniedPermissionText).arg(getMenuPathForDifferentYearSamsungTV()),
      MainViewController::Style::informational, {QStringLiteral("Continue")}, QString(), nullptr);
}

QString MirroringScreenVC::getMenuPathForDifferentYearSamsungTV() const {
  return texts::samsungMenuPath(samsungConnectProductCap_);
}

void MirroringScreenVC::installedCheckAnswered(const Start& start, bool installed) {
  if (!start->isUnderWay()) return;
  auto devices = main_.services().devices;
  const Device& device = start->device();
  if (installed && !devices->isNativePlayerReadyOnDevice(device)) {
    CRVNLog(this, "Native player is installed but not ready, launch it");
    start->waitFor(StartUnderWay::Awaited::tv);
    devices->launchNativePlayerIfRequiredOnDevice(device, relay_.relay([this, start](bool launched) {
      if (!launched) {
        CRVNLog(this, "ERROR: Native player is still not ready after launching it in "
                      "-[MirroringScreenVC checkPlayerAndStartMirroringOnDevice:]_block_invoke_3");
        if (!start->isUnderWay()) return;
        endStartUnderWay();
        showText(messageField_, QStringLiteral("The player app did not start on the TV. Please try again."));
        messageField_->show();
        return;
      }
      if (!start->isUnderWay()) return;
      CRVNLog(this, "Native player has launched, start mirroring");
      checkAudioAndStartMirroringOnDevice(start);
    }));
    return;
  }
  if (showingConnectionRequest_ && !devices->isConnectionRequiredForDevice(device)) {
    main_.refreshMainSubviewForcingSwitch(true);
    showingConnectionRequest_ = false;
  }
  closeAllowConnectionAlert();
  if (installed) {
    checkAudioAndStartMirroringOnDevice(start);
  } else if (!devices->isNativePlayerRequiredForDevice(device) && !devices->isConnectionRequiredForDevice(device)) {
    offerNativePlayer(start);
  } else {
    endStartUnderWay();
    main_.showNativePlayerInstallationInstructionsForDevice(device);
  }
}

void MirroringScreenVC::showPinDialog(const Start& start) {
  start->waitFor(StartUnderWay::Awaited::user);
  main_.showPinAlertWithMessageText(
      QStringLiteral("Enter pairing pin"),
      QStringLiteral("Please enter the pairing pin displayed on your TV and click 'Connect'"),
      MainViewController::Style::informational, {QStringLiteral("Connect")}, QString(),
      relay_.guarded([this, start](int response) {
        if (response != EmbeddedAlert::kFirstButtonResponse) return;
        startPrompt_ = nullptr;
        // The TV's answer to the installed question goes on with the start once it is paired.
        start->waitFor(StartUnderWay::Awaited::tv);
        main_.setIsSentPin(true);
        const QString pin = main_.pinText();
        // The PIN itself is never written to the log.
        CRVNLog(&main_, "SendPinToDevice pairingPin : (hidden)");
        auto devices = main_.services().devices;
        devices->sendPinToDevice(devices->currentDevice(), pin.toStdString(), [](bool status) {
          CRVNLog(nullptr, std::string("SendPinToDevice status : ") + (status ? "true" : "false"));
        });
      }));
  holdStartPrompt(start);
}

void MirroringScreenVC::offerNativePlayer(const Start& start) {
  start->waitFor(StartUnderWay::Awaited::user);
  main_.showAlertWithMessageText(
      QStringLiteral("Install player on TV"),
      QStringLiteral("For the best experience, please install our free player app on your TV."),
      MainViewController::Style::informational, {QStringLiteral("Install player"), QStringLiteral("Skip")},
      QString(), relay_.guarded([this, start](int response) {
        if (response == EmbeddedAlert::kReplacedResponse) return;
        startPrompt_ = nullptr;
        if (!start->isUnderWay()) return;
        const Device& device = start->device();
        if (response == EmbeddedAlert::kFirstButtonResponse) {
          endStartUnderWay();
          main_.showNativePlayerInstallationInstructionsForDevice(device);
          return;
        }
        main_.services().devices->disableNativePlayerOnDevice(device);
        main_.refreshMainSubviewForcingSwitch(true);
        checkAudioAndStartMirroringOnDevice(start);
      }));
  holdStartPrompt(start);
}

void MirroringScreenVC::checkAudioAndStartMirroringOnDevice(const Start& start) {
  // The computer's sound needs no capture permission here: only the virtual driver counts.
  if (!isAudioEnabled_) return startOnDevice(start);
  // The start goes on when the sound server has answered on its own queue;
  // one that does not answer ends the start with its help and changes nothing.
  start->waitFor(StartUnderWay::Awaited::soundServer);
  AudioDriverCheck::run(AudioDriverManager::sharedInstance(), AudioDriverCheck::Step::addAgain,
                        relay_.guarded([this, start](const AudioDriverState& state) {
                          if (!start->isUnderWay()) return;
                          if (state.validDriverInstalled) return startOnDevice(start);
                          if (state.server == SoundServerState::notAnswering)
                            CRVNLog(this, "The sound server does not answer: the mirroring does not start");
                          endStartUnderWay();
                          showEnableAudioHelp(state);
                        }));
}

void MirroringScreenVC::currentDeviceChanged() {
  const Device device = main_.services().devices->currentDevice();
  if (device && messageField_->text() == QString::fromUtf8(texts::kNoTVChosenText)) messageField_->hide();
  if (!isStartUnderWay() || start_->isFor(device)) return;
  CRVNLog(this, QStringLiteral("\"%1\" is no longer the current TV: its start ends before it reaches the TV")
                    .arg(qs(start_->device()->friendlyName()))
                    .toStdString());
  endStartUnderWay();
}

void MirroringScreenVC::startOnDevice(const Start& start) {
  auto devices = main_.services().devices;
  const Device current = devices->currentDevice();
  // Another TV was made current meanwhile (or none is): the start ends there.
  if (!start->isFor(current)) return currentDeviceChanged();
  // From here the engine's state tells the start, also when the engine ends
  // it at once (a capture that fails).
  start->end();
  devices->setCurrentDevice(current);
  main_.services().engine->startMirroring();
  refreshScreenMirroringControls();
  main_.refreshAppStatus();
}

std::optional<QString> MirroringScreenVC::appStatusDescription() const {
  const WindowServices& services = main_.services();
  const int state = services.engine ? services.engine->currentState() : kIdle;
  const Device device = services.devices ? services.devices->currentDevice() : nullptr;
  // The mirroring waits for its lost TV to answer again.
  if (state != kIdle && main_.reconnectionNotice()->isTold()) return main_.reconnectionNotice()->statusLine();
  if ((state == kIdle && !isStartUnderWay()) || !device) return std::nullopt;
  // A start running its checks is told as one the engine runs.
  const QString word = state == kStarting || state == kIdle ? QStringLiteral("Starting")
                       : state == kStopping                 ? QStringLiteral("Stopping")
                                                            : QStringLiteral("Mirroring");
  const QString name = shownName(device->friendlyName());
  const QString devicePart = name.isEmpty() ? QString() : QStringLiteral(": %1").arg(name);
  const auto total = static_cast<int64_t>(services.engine->mirroringDuration());
  return QStringLiteral("%1 %2 (%3:%4:%5)")
      .arg(word, devicePart)
      .arg(static_cast<int>(total / 3600 % 100), 2, 10, QLatin1Char('0'))
      .arg(static_cast<int>(total / 60 % 60), 2, 10, QLatin1Char('0'))
      .arg(static_cast<int>(total % 60), 2, 10, QLatin1Char('0'));
}

void MirroringScreenVC::handleTVStateChange() {
  auto media = main_.services().media;
  auto devices = main_.services().devices;
  if (!media || !devices) return;
  CRVNLog(this, QStringLiteral("sdkInstance.transportState %1").arg(int(media->transportState())).toStdString());
  static const std::vector<std::string> delayed = {"SonyTV",  "ROKU",       "LGDLNATV", "LGTVNative", "ANDROIDTV",
                                                   "FireTV",  "CASTGoogle", "CAST",     "HisenseTV"};
  const std::string alias = devices->currentDeviceAlias();
  double delay = 0;
  if (std::find(delayed.begin(), delayed.end(), alias) != delayed.end() &&
      media->transportState() == CRVNDeviceTransportState::Stopped) {
    mirroringStarted_ = false;
    delay = 4.0;
  }
  relay_.after(seconds(delay), [this, alias] {
    if (main_.services().media->transportState() != CRVNDeviceTransportState::Playing) return;
    if (alias == "LGTVNative" && mirroringStarted_) return;
    // Only a mirroring closes the popover when the television starts playing.
    if (main_.services().engine->currentState() == kIdle) return;
    mirroringStarted_ = true;
    main_.closePopover();
  });
}

// ---- The sound option ----

void MirroringScreenVC::setIsAudioEnabled(bool enabled) {
  const bool changed = isAudioEnabled_ != enabled;
  isAudioEnabled_ = enabled;
  UserDefaults::standard().set("enableAudio", enabled);
  {
    const QSignalBlocker quiet(enableAudioCheckbox_);
    enableAudioCheckbox_->setChecked(enabled);
  }
  CRVNLog(this, enabled ? "Enable the system audio" : "Disable the system audio");
  // A running mirroring takes the sound (or the silence) from now on.
  auto engine = main_.services().engine;
  if (!changed || !engine) return;
  const std::shared_ptr<CaptureEngine> captureEngine = engine->captureEngine();
  const std::shared_ptr<SampleProcessorControl> sampleProcessor = engine->sampleProcessorControl();
  if (!captureEngine || !sampleProcessor || !engine->isMirroring()) return;
  if (captureEngine->isCapturing()) {
    captureEngine->stopAudioCapture();
    if (enabled) captureEngine->startAudioCapture();
  }
  sampleProcessor->restartAudio();
}

void MirroringScreenVC::enableAudio(bool clickedOn) {
  const uint64_t attempt = ++audioOptionAttempt_;
  if (isAudioEnabled_) {
    if (clickedOn) return;
    setIsAudioEnabled(false);
    // Taken away by the user (not by a sound server that went): no word of a
    // sound that was missing stays.
    if (auto engine = main_.services().engine)
      if (auto captureEngine = engine->captureEngine()) captureEngine->soundIsNoLongerAsked();
    return;
  }
  if (!clickedOn) return;
  // The check box shows the click while the sound server is asked.
  AudioDriverCheck::run(AudioDriverManager::sharedInstance(), AudioDriverCheck::Step::addIfAgreed,
                        relay_.guarded([this, attempt](const AudioDriverState& state) {
                          if (attempt != audioOptionAttempt_ || isAudioEnabled_) return;
                          if (state.validDriverInstalled) return setIsAudioEnabled(true);
                          showEnableAudioHelp(state);
                          const QSignalBlocker quiet(enableAudioCheckbox_);
                          enableAudioCheckbox_->setChecked(false);
                        }));
}

void MirroringScreenVC::showEnableAudioHelp(const AudioDriverState& state) {
  if (state.validDriverInstalled) return;
  if (state.server == SoundServerState::notAnswering)
    return showSoundServerNotAnsweringHelp(state.serverProgram);
  // The driver comes with the program: a sound server that takes it is where it installs.
  if (!state.driverInstalled) {
    if (state.server == SoundServerState::running)
      showInstallAudioDriverPrompt();
    else if (state.serverProgram)
      showStartSoundServerHelp(*state.serverProgram);
    else
      showInstallSoundServerHelp();
    return;
  }
  auto& drivers = AudioDriverManager::sharedInstance();
  const QString host = QString::fromLatin1(texts::kProductWebsiteHost);
  CRVNLog(this, "Explain the user how to download and upgrade the audio driver");
  const QString title = QStringLiteral("Upgrade your Audio Driver");
  const QString text =
      QStringLiteral(
          "We have significantly improved the CorvaneTV Audio Driver! Please download it for free from ") +
      host + QStringLiteral(" and install the new driver on your computer.");
  AppDelegate::trackGoogleAnalyticsEventWithAction("Show help on enabling audio", std::nullopt);
  const QString url = QString::fromStdString(drivers.supportPageURLBestAudioDriver());
  main_.showAlertWithMessageText(
      title, text, MainViewController::Style::informational,
      {QStringLiteral("Open the website"), QStringLiteral("Copy the link to the clipboard"),
       QStringLiteral("Cancel")},
      QString(), [main = &main_, url](int response) {
        if (response == EmbeddedAlert::kReplacedResponse) return;
        bool close = true;
        if (response == EmbeddedAlert::kFirstButtonResponse) {
          CRVNLog(main, QStringLiteral("User opens the audio driver download URL %1").arg(url).toStdString());
          AppDelegate::trackGoogleAnalyticsEventWithAction("User opens the audio driver download URL", std::nullopt);
          main->openUrl(QUrl(url));
        } else if (response == EmbeddedAlert::kFirstButtonResponse + 1) {
          CRVNLog(
              main,
              QStringLiteral("User copies the audio driver URL %1 to the clipboard").arg(url).toStdString());
          AppDelegate::trackGoogleAnalyticsEventWithAction("User copies the audio driver download URL", std::nullopt);
          QGuiApplication::clipboard()->setText(url);
        } else {
          CRVNLog(main, "User clicks Cancel");
          AppDelegate::trackGoogleAnalyticsEventWithAction("User cancels the audio driver installation", std::nullopt);
          close = false;
        }
        main->refreshMainSubviewForcingSwitch(true);
        if (close) main->closePopover();
      });
}

void MirroringScreenVC::showInstallSoundServerHelp() {
  CRVNLog(this, "No sound server (PulseAudio or PipeWire) found: the audio driver cannot be added");
  CRVNLog(this, "Explain the user how to install a sound server");
  showSoundServerHelp(QStringLiteral("Install a Sound Server"), QString::fromUtf8(texts::kNoSoundServerText),
                      QStringLiteral("Copy the install command"),
                      QString::fromLatin1(texts::kSoundServerInstallCommand), "install");
}

void MirroringScreenVC::showStartSoundServerHelp(const std::string& program) {
  const bool pipewire = program == "pipewire-pulse";
  CRVNLog(this, "The sound server \"" + program +
                    "\" is installed but not running: the audio driver cannot be added");
  CRVNLog(this, "Explain the user how to start the sound server");
  const QString command =
      QString::fromLatin1(pipewire ? texts::kStartPipeWirePulseCommand : texts::kStartPulseAudioCommand);
  const QString server = pipewire ? QStringLiteral("PipeWire (\"pipewire-pulse\")")
                                  : QStringLiteral("PulseAudio (\"pulseaudio\")");
  showSoundServerHelp(QStringLiteral("Start the Sound Server"),
                      QString::fromUtf8(texts::kSoundServerNotRunningText).arg(server, command),
                      QStringLiteral("Copy the start command"), command, "start");
}

void MirroringScreenVC::showSoundServerNotAnsweringHelp(const std::optional<std::string>& program) {
  CRVNLog(this, "The sound server does not answer: the audio driver can neither be found nor added");
  CRVNLog(this, "Explain the user that the sound server does not answer");
  const bool pulseaudio = program == std::optional<std::string>("pulseaudio");
  const QString server = !program     ? QStringLiteral("(PulseAudio or PipeWire)")
                         : pulseaudio ? QStringLiteral("PulseAudio (\"pulseaudio\")")
                                      : QStringLiteral("PipeWire (\"pipewire-pulse\")");
  const QString command = QString::fromLatin1(pulseaudio ? texts::kRestartPulseAudioCommand
                                                         : texts::kRestartPipeWirePulseCommand);
  showSoundServerHelp(QStringLiteral("The Sound Server Does Not Answer"),
                      QString::fromUtf8(texts::kSoundServerNotAnsweringText).arg(server, command),
                      QStringLiteral("Copy the restart command"), command, "restart");
}

void MirroringScreenVC::showSoundServerHelp(const QString& title, const QString& text,
                                            const QString& copyButton, const QString& command,
                                            const char* what) {
  AppDelegate::trackGoogleAnalyticsEventWithAction("Show help on enabling audio", std::nullopt);
  main_.showAlertWithMessageText(
      title, text, MainViewController::Style::informational, {copyButton, QStringLiteral("Cancel")},
      QString(), [main = &main_, command, what = std::string(what)](int response) {
        if (response == EmbeddedAlert::kReplacedResponse) return;
        const bool copy = response == EmbeddedAlert::kFirstButtonResponse;
        if (copy) {
          CRVNLog(main, QStringLiteral("User copies the sound server %1 command \"%2\" to the clipboard")
                            .arg(QString::fromStdString(what), command)
                            .toStdString());
          AppDelegate::trackGoogleAnalyticsEventWithAction(
              "User copies the sound server " + what + " command", std::nullopt);
          QGuiApplication::clipboard()->setText(command);
        } else {
          CRVNLog(main, "User clicks Cancel");
          AppDelegate::trackGoogleAnalyticsEventWithAction("User cancels the audio driver installation",
                                                           std::nullopt);
        }
        main->refreshMainSubviewForcingSwitch(true);
        if (copy) main->closePopover();
      });
}

void MirroringScreenVC::showInstallAudioDriverPrompt() {
  CRVNLog(this, "Prompt the user to install the audio driver (run the embedded installer)");
  AppDelegate::trackGoogleAnalyticsEventWithAction("Show help on enabling audio", std::nullopt);
  main_.showAlertWithMessageText(
      QStringLiteral("Install the Audio Driver"),
      QStringLiteral("The CorvaneTV audio driver is required to capture audio from this computer and send it to TV. "
                     "It is a virtual sound output of PulseAudio or PipeWire, \"CorvaneTV Audio\", which will be "
                     "added now. After the driver installation, you can play the computer's audio on TV."),
      MainViewController::Style::informational, {QStringLiteral("Install"), QStringLiteral("Disable sound")}, QString(),
      [main = &main_, tab = QPointer<MirroringScreenVC>(this)](int response) {
        if (response == EmbeddedAlert::kReplacedResponse) return;
        const bool install = response == EmbeddedAlert::kFirstButtonResponse;
        const char* what = install ? "User runs the audio driver installer" : "User rejects to run the audio driver installer";
        CRVNLog(main, what);
        AppDelegate::trackGoogleAnalyticsEventWithAction(what, std::nullopt);
        // The driver is added on the sound server's queue: once it is there,
        // the sound goes with the mirroring.
        if (install)
          AudioDriverCheck::run(AudioDriverManager::sharedInstance(), AudioDriverCheck::Step::install,
                                [tab](const AudioDriverState& state) {
                                  if (!tab) return;
                                  if (state.validDriverInstalled)
                                    tab->setIsAudioEnabled(true);
                                  else if (state.server == SoundServerState::notAnswering)
                                    tab->showEnableAudioHelp(state);
                                });
        main->refreshMainSubviewForcingSwitch(true);
        if (install) main->closePopover();
      });
}

}  // namespace crvn
