#include "app/ui/MainViewController.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/DeviceDetectionCheck.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/engine/MirroringEngineControl.h"
#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/engine/SoftwareUpdater.h"
#include "app/ui/AboutViewController.h"
#include "app/ui/BulletinVC.h"
#include "app/ui/CrossSellAndroidVC.h"
#include "app/ui/CrossSellIOSVC.h"
#include "app/ui/DiagnosticViewController.h"
#include "app/ui/HeldDeviceMenu.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/MenuButton.h"
#include "app/ui/MirroringScreenVC.h"
#include "app/ui/PlayFileVC.h"
#include "app/ui/PopUpButton.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/ScreenCaptureHelp.h"
#include "app/ui/StatusItem.h"
#include "app/ui/UiTexts.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"

namespace crvn {

namespace {

bool contains(const DeviceSelectionControl::DeviceList& devices, const DeviceSelectionControl::Device& device) {
  return device && std::find(devices.begin(), devices.end(), device) != devices.end();
}

bool isSamsungAlias(const std::string& alias) { return alias == "SamsungTV" || alias == "SamsungTVNative"; }

// The background queue of the popover's refresh work.
DispatchQueue& backgroundQueue() {
  static const auto queue = SerialQueue::create("com.corvanetv.popover-refresh");
  return *queue;
}

}  // namespace

MainViewController::MainViewController(WindowServices services)
    : services_(std::move(services)),
      urlOpener_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      popover_(std::make_unique<PopoverWindow>(kApplicationName, StatusItem::isSystemTrayAvailable())),
      launchWindow_(std::make_unique<LaunchWindow>(kApplicationName)) {
  buildView();
  popover_->setContent(mainView_);
  // A sound output left on the virtual driver by an earlier mirroring goes back.
  AudioDriverManager::sharedInstance().changeAudioDriverToPreviousStart();
  selectedTab_ = std::clamp(static_cast<int>(UserDefaults::standard().integerForKey(kLastUsedMainWindowTab)), 0, 1);
  tabView_->setCurrentIndex(selectedTab_);
  enableKVO();
  refreshDevicesPopup();
  refreshOtherDevicesPopup();
  if (targetChoice_.hasTVs()) refreshMainSubviewForcingSwitch(false);  // the help gives way to the TVs listed
  refreshTabView();
  refreshAppStatus();
}

MainViewController::~MainViewController() {
  relay_.invalidate();
  connectingMessageTimer_.cancel();
  disableKVO();
}

void MainViewController::buildView() {
  mainView_ = named(new QWidget(), "mainView", QString::fromLatin1(kApplicationName));
  auto* layout = new QVBoxLayout(mainView_);

  auto* header = new QHBoxLayout();
  appNameField_ = namedLabel(mainView_, "appNameField", QStringLiteral("Application name"),
                             QString::fromLatin1(kApplicationName));
  QFont bold = appNameField_->font();
  bold.setBold(true);
  appNameField_->setFont(bold);
  header->addWidget(appNameField_);
  header->addStretch(1);
  updateAvailableButton_ = named(new QPushButton(QStringLiteral("Update available"), mainView_),
                                 "updateAvailableButton", QStringLiteral("Update available"));
  updateAvailableButton_->setFlat(true);
  updateAvailableButton_->setStyleSheet(QStringLiteral("color: palette(link);"));
  updateAvailableButton_->hide();
  QObject::connect(updateAvailableButton_, &QPushButton::clicked, mainView_, [this] { checkForUpdates(); });
  header->addWidget(updateAvailableButton_);
  buttonInstallReceiverApp_ = named(new QPushButton(QStringLiteral("Install the player app"), mainView_),
                                    "buttonInstallReceiverApp", QStringLiteral("Install the player app"));
  buttonInstallReceiverApp_->setFlat(true);
  buttonInstallReceiverApp_->hide();
  QObject::connect(buttonInstallReceiverApp_, &QPushButton::clicked, mainView_, [this] {
    if (services_.devices) showNativePlayerInstallationInstructionsForDevice(services_.devices->currentDevice());
  });
  header->addWidget(buttonInstallReceiverApp_);
  appMenuButton_ = named(new MenuButton(mainView_), "appMenuButton", QStringLiteral("Application menu"));
  appMenuButton_->setText(QStringLiteral("☰"));
  header->addWidget(appMenuButton_);
  layout->addLayout(header);

  appStatusField_ = namedLabel(mainView_, "appStatusField", QStringLiteral("Status"));
  appStatusField_->setTextFormat(Qt::PlainText);
  layout->addWidget(appStatusField_);

  auto* devices = new QHBoxLayout();
  devicePopup_ = named(new PopUpButton(mainView_), "devicePopup", QStringLiteral("TV"));
  devicePopup_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  devicePopup_->setPlaceholderText(QString::fromUtf8(texts::kChooseTheTVPlaceholder));
  QObject::connect(devicePopup_, &QComboBox::activated, mainView_, [this](int index) { targetDeviceDidChange(index); });
  devices->addWidget(devicePopup_, 1);
  otherDevicesPopup_ =
      named(new PopUpButton(mainView_), "otherDevicesPopup", QString::fromUtf8(texts::kOtherTVsWeFound));
  QObject::connect(otherDevicesPopup_, &QComboBox::activated, mainView_,
                   [this](int index) { otherDeviceClicked(index); });
  devices->addWidget(otherDevicesPopup_);
  deviceMenu_ = new HeldDeviceMenu(devicePopup_, [this] { refreshDevicesPopup(); });
  otherDevicesMenu_ = new HeldDeviceMenu(otherDevicesPopup_, [this] { refreshOtherDevicesPopup(); });
  layout->addLayout(devices);
  layout->addWidget(reconnectionNotice_ = new ReconnectionNotice(mainView_));
  layout->addWidget(otherTVNotice_ = new OtherTVNotice(mainView_));

  currentSubviewContainer_ = named(new QWidget(mainView_), "currentSubviewContainer", QStringLiteral("Content"));
  auto* containerLayout = new QVBoxLayout(currentSubviewContainer_);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(currentSubviewContainer_, 1);

  tabView_ = named(new QTabWidget(currentSubviewContainer_), "tabView", QStringLiteral("Tabs"));
  for (const char* title : {"Screen Mirroring", "Play a File"}) {
    auto* page = new QWidget();
    page->setAccessibleName(QString::fromLatin1(title));
    new QVBoxLayout(page);
    page->layout()->setContentsMargins(0, 0, 0, 0);
    tabView_->addTab(page, QString::fromLatin1(title));
  }
  mainContentSubview_ = tabView_;
  QObject::connect(tabView_, &QTabWidget::currentChanged, mainView_, [this](int index) { tabChanged(index); });
  tabView_->hide();

  deviceDetectionHelpSubview_ =
      named(new QWidget(currentSubviewContainer_), "deviceDetectionHelpSubview", QStringLiteral("Device detection help"));
  auto* helpLayout = new QVBoxLayout(deviceDetectionHelpSubview_);
  deviceDetectionHelpField_ = namedLabel(deviceDetectionHelpSubview_, "deviceDetectionHelpField",
                                         QStringLiteral("Device detection help"),
                                         QString::fromUtf8(texts::kDeviceDetectionHelp));
  deviceDetectionHelpField_->setWordWrap(true);
  helpLayout->addWidget(deviceDetectionHelpField_);
  helpLayout->addStretch(1);
  deviceDetectionHelpSubview_->hide();

  buildAppMenu();
  mainView_->setMinimumSize(400, 360);
}

void MainViewController::buildAppMenu() {
  appMenu_ = named(new QMenu(appMenuButton_), "appMenu", QStringLiteral("Application menu"));
  const QString name = QString::fromLatin1(kApplicationName);
  auto add = [this](const QString& title, const char* objectName, std::function<void()> action) {
    QAction* item = appMenu_->addAction(title);
    item->setObjectName(QString::fromLatin1(objectName));
    QObject::connect(item, &QAction::triggered, mainView_, [action = std::move(action)] { action(); });
    return item;
  };
  miAbout_ = add(QStringLiteral("About %1").arg(name), "miAbout", [this] { showAboutPanel(); });
  miCheckUpdates_ = add(QStringLiteral("Check for Updates…"), "miCheckUpdates", [this] { checkForUpdates(); });
  add(QStringLiteral("Submit diagnostic info"), "miSubmitDiagnostics",
      [this] { DiagnosticViewController::showDiagnosticView(*this); });
  appMenu_->addSeparator();
  add(QStringLiteral("%1 for iPhone and iPad").arg(name), "miCrossSellIOS", [this] { CrossSellIOSVC::showView(*this); });
  add(QStringLiteral("%1 for Android").arg(name), "miCrossSellAndroid", [this] { CrossSellAndroidVC::showView(*this); });
  add(QStringLiteral("Get Support"), "miSupport", [this] { requestSupport(); });
  appMenu_->addSeparator();
  add(QStringLiteral("Quit %1").arg(name), "miQuit", [this] {
    if (quit_) quit_();
  });
  // Checking for updates is refused while anything runs.
  QObject::connect(appMenu_, &QMenu::aboutToShow, mainView_, [this] { miCheckUpdates_->setEnabled(isIdle()); });
  // A pop-up that does not block: the button's press returns at once (also for
  // assistive technology, which waits for the press to end).
  QObject::connect(appMenuButton_, &QToolButton::clicked, mainView_, [this] { showAppMenu(); });
}

void MainViewController::showAppMenu() {
  appMenu_->popup(appMenuButton_->mapToGlobal(QPoint(0, appMenuButton_->height())));
}

void MainViewController::observeUpdateAvailability(Observable<bool>* isUpdateAvailable) {
  if (updateAvailability_) updateAvailability_->removeObserver(this);
  updateAvailability_ = isUpdateAvailable;
  if (isUpdateAvailable) isUpdateAvailable->observe(this, relay_.relay([this] { refreshAppStatus(); }));
  refreshAppStatus();
}

void MainViewController::openUrl(const QUrl& url) const {
  if (url.isValid() && urlOpener_) urlOpener_(url);
}

// ---- Popover ----

bool MainViewController::isPopoverShown() const { return popover_->isVisible() && !popover_->isMinimized(); }

void MainViewController::toggleMainWindowPopover() {
  if (isPopoverShown()) {
    closePopover();
    return;
  }
  showPopover();
  backgroundQueue().async([] {
    AudioDriverManager::sharedInstance().loadAudioDriversListFromCache();
    AudioDriverManager::sharedInstance().updateAudioDriversListFromServer();
  });
  // Decided here, on the main queue: background work never reads a view.
  if (isIdle() && (currentSubview_ == mainContentSubview_ || currentSubview_ == deviceDetectionHelpSubview_)) {
    BulletinVC::showBulletinIfRequired(*this);
  }
}

void MainViewController::showPopover() {
  if (launchWindow_->isVisible()) launchWindow_->hide();
  if (isPopoverShown()) return;
  refreshAppStatus();
  refreshMainSubviewForcingSwitch(false);
  refreshTabView();
  if (popover_->isMinimized()) {
    // Back from the task bar, where the user may have moved it.
    popover_->showNormal();
  } else {
    popover_->adjustSize();
    popover_->move(placeNextToStatusItem(popover_->size()));
    popover_->show();
  }
  popover_->raise();
  popover_->activateWindow();
}

void MainViewController::closePopover() {
  if (!isPopoverShown()) return;
  // Without a tray icon the popover is the program's only window: it goes to
  // the task bar, so that the user keeps a way back to it.
  if (popover_->isPopup()) {
    popover_->hide();
  } else {
    popover_->showMinimized();
  }
}

void MainViewController::showLaunchWindow() {
  if (isPopoverShown()) return;
  launchWindow_->adjustSize();
  launchWindow_->move(placeNextToStatusItem(launchWindow_->size()));
  launchWindow_->show();
  launchWindow_->raise();
}

QPoint MainViewController::placeNextToStatusItem(QSize size) const {
  const QRect anchor = statusItem_ ? statusItem_->geometry() : QRect();
  QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
  QPoint place = anchor.isValid() ? QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1)
                                  : available.center() - QPoint(size.width() / 2, size.height() / 2);
  place.setX(std::clamp(place.x(), available.left(), std::max(available.left(), available.right() - size.width())));
  place.setY(std::clamp(place.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
  return place;
}

// ---- Body ----

void MainViewController::showCurrentSubview(QWidget* view) {
  if (!view || view == currentSubview_) return;
  auto* layout = currentSubviewContainer_->layout();
  if (currentSubview_) {
    layout->removeWidget(currentSubview_);
    currentSubview_->hide();
  }
  view->setParent(currentSubviewContainer_);
  layout->addWidget(view);
  view->show();
  currentSubview_ = view;
  // An alert that is no longer shown is gone.
  if (currentAlert_ && currentAlert_ != view) {
    EmbeddedAlert* replaced = currentAlert_;
    currentAlert_ = nullptr;
    replaced->deleteLater();
  }
  currentSubviewContainer_->updateGeometry();
  if (popover_->isVisible()) popover_->adjustSize();
}

void MainViewController::refreshMainSubviewForcingSwitch(bool force) {
  // The main content also while the chosen TV is away and others can be picked there, or is reconnected.
  if (!targetChoice_.hasTVs() && !reconnectionNotice_->isTold()) {
    if (currentSubview_ && currentSubview_ != mainContentSubview_ && !force) {
      if (currentSubview_ == deviceDetectionHelpSubview_) refreshDeviceDetectionHelpFieldText();
      return;
    }
    if (services_.media) services_.media->reloadDevices();
    refreshDeviceDetectionHelpFieldText();
    showCurrentSubview(deviceDetectionHelpSubview_);
    return;
  }
  if (currentSubview_ && currentSubview_ != deviceDetectionHelpSubview_ && !force) return;
  showCurrentSubview(mainContentSubview_);
}

void MainViewController::refreshDeviceDetectionHelpFieldText() {
  if (deviceDetectionCheckRunning_) return;
  deviceDetectionCheckRunning_ = true;
  auto show = relay_.relay([this](DeviceDetectionCheck::Result result) {
    deviceDetectionCheckRunning_ = false;
    QStringList problems;
    if (result.noLocalNetwork) problems << QString::fromUtf8(texts::kNoLocalNetworkHelp);
    if (!result.castSearchFailure.empty())
      problems << QString::fromUtf8(texts::kCastSearchOffHelp)
                      .arg(QString::fromStdString(result.castSearchFailure));
    if (!problems.isEmpty())
      CRVNLog(this, "TVs cannot be found: " + problems.join(QStringLiteral(" ")).toStdString());
    showText(deviceDetectionHelpField_, problems.isEmpty() ? QString::fromUtf8(texts::kDeviceDetectionHelp)
                                                           : problems.join(QStringLiteral("\n\n")));
  });
  backgroundQueue().async([show] { show(DeviceDetectionCheck::check()); });
}

void MainViewController::refreshTabView() {
  const int index = tabView_->currentIndex();
  QWidget* page = tabView_->widget(index);
  if (!page) return;
  const bool wantsMirroring = index == 0;
  if (currentTabViewSubviewVC_) {
    const bool isMirroring = qobject_cast<MirroringScreenVC*>(currentTabViewSubviewVC_.data()) != nullptr;
    if (isMirroring == wantsMirroring && currentTabViewSubviewVC_->parentWidget() == page) return;
    delete currentTabViewSubviewVC_.data();
  }
  QWidget* controller = wantsMirroring ? static_cast<QWidget*>(new MirroringScreenVC(*this, page))
                                       : static_cast<QWidget*>(new PlayFileVC(*this, page));
  page->layout()->addWidget(controller);
  controller->show();
  currentTabViewSubviewVC_ = controller;
}

void MainViewController::tabChanged(int index) {
  if (index == selectedTab_) return;
  if (!isIdle() || isPlayingFile()) {
    // Stop what runs first; the tab changes in the stop's completion.
    const int previous = selectedTab_;
    {
      QSignalBlocker block(tabView_);
      tabView_->setCurrentIndex(previous);
    }
    stopActivitiesWithCompletionBlock([this, index] { relay_.post([this, index] { selectTab(index); }); });
    return;
  }
  selectTab(index);
}

void MainViewController::selectTab(int index) {
  {
    QSignalBlocker block(tabView_);
    tabView_->setCurrentIndex(index);
  }
  selectedTab_ = index;
  refreshTabView();
  UserDefaults::standard().set(kLastUsedMainWindowTab, index);
  refreshAppStatus();
}

bool MainViewController::isAtScreenMirroringTab() const {
  return qobject_cast<MirroringScreenVC*>(currentTabViewSubviewVC_.data()) != nullptr;
}

bool MainViewController::isPlayingFile() const {
  auto* playFile = qobject_cast<PlayFileVC*>(currentTabViewSubviewVC_.data());
  return playFile && playFile->isPlayingFile();
}

bool MainViewController::isIdle() const {
  if (services_.engine && services_.engine->currentState() != int(MirroringEngineState::idle)) return false;
  // A start whose checks run has not reached the engine yet.
  auto* mirroring = qobject_cast<MirroringScreenVC*>(currentTabViewSubviewVC_.data());
  if (mirroring && mirroring->isStartUnderWay()) return false;
  if (isPlayingFile()) return false;
  if (!services_.media) return true;
  switch (services_.media->transportState()) {
    case CRVNDeviceTransportState::Playing:
    case CRVNDeviceTransportState::Paused:
    case CRVNDeviceTransportState::Transitioning:
    case CRVNDeviceTransportState::Buffering:
      return false;
    default:
      return true;
  }
}

void MainViewController::stopActivitiesWithCompletionBlock(std::function<void()> completion) {
  if (auto* mirroring = qobject_cast<MirroringScreenVC*>(currentTabViewSubviewVC_.data()))
    mirroring->stopStartUnderWay();
  bool handedToEngine = false;
  if (services_.engine && !services_.engine->isIdle()) {
    CRVNLog(this, "Stopping the mirroring");
    services_.engine->stopMirroringWithCompletionBlock(completion);
    handedToEngine = true;
  }
  if (isPlayingFile()) {
    QPointer<PlayFileVC> playFile = qobject_cast<PlayFileVC*>(currentTabViewSubviewVC_.data());
    playFile->stopPlayingFileWithCompletionBlock([playFile, completion, handedToEngine] {
      if (playFile) playFile->deleteTemporaryMediaFiles();
      if (!handedToEngine && completion) completion();
    });
    return;
  }
  if (!handedToEngine && completion) completion();
}

void MainViewController::tellBeforeQuit(const std::string& words) {
  quitWords_ = QString::fromStdString(words);
  sdkAlerts_.programQuits(*quitWords_);
  refreshAppStatus();
  showPopover();
}

void MainViewController::refreshAppStatus() {
  std::optional<QString> text;
  bool active = false;
  auto* playFile = qobject_cast<PlayFileVC*>(currentTabViewSubviewVC_.data());
  const bool idle = isIdle();
  // Idle: what a lost TV was to play again has ended; else words about other TVs go aside.
  idle ? sdkAlerts_.playEnded() : sdkAlerts_.playGoesOn();
  networkLoss_.playChanged();
  if (idle && !(playFile && playFile->isPreparingFile())) {
    text = QStringLiteral("Currently idle");
  } else if (auto* mirroring = qobject_cast<MirroringScreenVC*>(currentTabViewSubviewVC_.data())) {
    text = mirroring->appStatusDescription();
    active = text.has_value();
  } else if (playFile) {
    text = playFile->appStatusDescription();
    active = playFile->isPlayingFile();
  }
  if (quitWords_) text = quitWords_;
  const QString shown = text.value_or(QString());
  showText(appStatusField_, shown);
  statusItemImageName_ = active ? QStringLiteral("MenubarIcon-Active") : QStringLiteral("MenubarIcon");
  if (statusItem_) {
    statusItem_->setActive(active);
    statusItem_->setToolTip(QString::fromLatin1(kApplicationName) + QStringLiteral(": %1").arg(shown));
  }
  updateAvailable_ = updateAvailability_ && updateAvailability_->get();
  updateAvailableButton_->setVisible(updateAvailable_);
}

// ---- Embedded alerts ----

void MainViewController::showAlertWithMessageText(const QString& message, const QString& informativeText, Style style,
                                                  const QStringList& buttonTitles, const QString& suppressionFlag,
                                                  AlertCompletion completion) {
  relay_.post([=, this] {
    runAlert(new EmbeddedAlert(message, informativeText, style, buttonTitles, false, !suppressionFlag.isEmpty()),
             suppressionFlag, completion);
  });
}

void MainViewController::showPinAlertWithMessageText(const QString& message, const QString& informativeText,
                                                     Style style, const QStringList& buttonTitles,
                                                     const QString& suppressionFlag, AlertCompletion completion) {
  relay_.post([=, this] {
    auto* alert = new EmbeddedAlert(message, informativeText, style, buttonTitles, true, !suppressionFlag.isEmpty());
    pinAlert_ = alert;
    runAlert(alert, suppressionFlag, completion);
  });
}

QString MainViewController::pinText() const { return pinAlert_ && pinAlert_->pinField() ? pinAlert_->pinField()->text() : QString(); }

void MainViewController::runAlert(EmbeddedAlert* alert, const QString& suppressionFlag, AlertCompletion completion) {
  if (!suppressionFlag.isEmpty() && UserDefaults::standard().boolForKey(suppressionFlag.toStdString())) {
    delete alert;
    return;
  }
  // The alert it replaces still hears of its end.
  if (currentAlert_) {
    AlertCompletion replaced = std::move(currentAlertCompletion_);
    currentAlertCompletion_ = nullptr;
    if (replaced) replaced(EmbeddedAlert::kReplacedResponse);
  }
  suppressionFlag_ = suppressionFlag;
  QPointer<EmbeddedAlert> guardAlert = alert;
  alert->setButtonHandler([this, guardAlert](int response) {
    if (guardAlert) endAlert(guardAlert, response);
  });
  showPopover();
  showCurrentSubview(alert);
  currentAlert_ = alert;
  currentAlertCompletion_ = std::move(completion);
}

void MainViewController::endAlert(EmbeddedAlert* alert, int response) {
  if (alert != currentAlert_) return;
  if (!suppressionFlag_.isEmpty() && alert->suppressionBox()) {
    UserDefaults::standard().set(suppressionFlag_.toStdString(), alert->suppressionBox()->isChecked());
  }
  AlertCompletion completion = std::move(currentAlertCompletion_);
  currentAlertCompletion_ = nullptr;
  if (completion) {
    completion(response);
  } else {
    refreshMainSubviewForcingSwitch(true);
  }
  if (currentAlert_ == alert) {
    // The completion left the alert up: it ends all the same.
    currentAlert_ = nullptr;
    if (currentSubview_ == alert) refreshMainSubviewForcingSwitch(true);
  }
}

// ---- Device menus ----

void MainViewController::refreshDevicesPopup() {
  const DeviceList supported = services_.devices ? services_.devices->supportedDevices() : DeviceList{};
  const DeviceList others = services_.devices ? services_.devices->otherSupportedAliasDevices() : DeviceList{};
  if (deviceMenu_->holds({&supported, &others})) return;
  deviceMenu_->clear();
  if (!services_.devices) return;
  const QString header = QString::fromUtf8(texts::kOtherTVsWeFound);
  // The rows as the menu shows them, the other TVs after a header when a TV of its own is listed.
  std::vector<DeviceMenuTitles::Row> rows;
  for (const Device& device : supported) rows.push_back({device});
  const bool othersShown =
      !others.empty() && std::any_of(supported.begin(), supported.end(),
                                     [](const Device& device) { return DeviceMenuTitles::hasEntry(device); });
  if (othersShown) {
    rows.push_back({nullptr, header});
    for (const Device& device : others) rows.push_back({device});
  }
  const DeviceMenuTitles titles(rows, othersShown ? DeviceList{} : others);
  const Device current = services_.devices->currentDevice();
  const int n = deviceMenu_->insertDevices(supported, titles, current, 0);
  if (n > 0 && !others.empty()) {
    deviceMenu_->insertSeparator(n);
    deviceMenu_->insertText(n + 1, header, false);
    deviceMenu_->insertDevices(others, titles, current, n + 2);
  }
  // No TV is chosen: the menu's placeholder asks the user to choose one.
  if (!current) devicePopup_->setCurrentIndex(-1);
}

void MainViewController::refreshOtherDevicesPopup() {
  const DeviceList others =
      services_.devices ? services_.devices->otherSupportedAliasDevices() : DeviceList{};
  if (otherDevicesMenu_->holds({&others})) return;
  otherDevicesMenu_->clear();
  if (others.empty()) {
    otherDevicesPopup_->hide();
    return;
  }
  otherDevicesPopup_->show();
  const QString header = QString::fromUtf8(texts::kOtherTVsWeFound);
  otherDevicesMenu_->insertText(0, header, true);
  // Titled beside the TVs of the device menu, which it does not show.
  std::vector<DeviceMenuTitles::Row> rows{{nullptr, header}};
  for (const Device& device : others) rows.push_back({device});
  otherDevicesMenu_->insertDevices(others, DeviceMenuTitles(rows, services_.devices->supportedDevices()),
                                   nullptr, 1);
  otherDevicesPopup_->setCurrentIndex(0);
}

void MainViewController::targetDeviceDidChange(int index) {
  if (!services_.devices) return;
  const Device selected = deviceMenu_->deviceAt(index);
  const bool listed = contains(services_.devices->supportedDevices(), selected);
  // The pick is the choice at once (a pick still waiting for a stop is not made):
  // the loss of the TV being stopped does not unset it, nor covers the window.
  if (listed) choosePick(selected);
  const uint64_t pick = listed ? ++devicePick_ : devicePick_;
  if (listed && selected != services_.devices->currentDevice()) {
    stopActivitiesWithCompletionBlock([this, selected, pick] {
      relay_.post([this, selected, pick] {
        if (pick != devicePick_) return;
        services_.devices->setCurrentDevice(selected);
        if (isSamsungAlias(selected->alias().value_or("")))
          samsungConnectProductCap_ = qs(selected->productCap());
        refreshDevicesPopup();
      });
    });
    return;
  }
  if (contains(services_.devices->otherSupportedAliasDevices(), selected)) {
    openWebPageForDeviceAlias(selected->alias().value_or(""));
  }
  refreshDevicesPopup();
}

void MainViewController::otherDeviceClicked(int index) {
  const Device selected = otherDevicesMenu_->deviceAt(index);
  if (services_.devices && contains(services_.devices->otherSupportedAliasDevices(), selected)) {
    openWebPageForDeviceAlias(selected->alias().value_or(""));
  }
  refreshOtherDevicesPopup();
}

void MainViewController::openWebPageForDeviceAlias(const std::string& alias) {
  struct Group {
    const char* page;
    std::vector<std::string> aliases;
  };
  static const std::vector<Group> groups = {
      {"samsung", {"SamsungTVNative", "SamsungTVNative_Manual", "SamsungTV", "RAZSamsung"}},
      {"lg", {"LGTVNative", "LGDLNATV", "OONCMAFLG", "OONTSLG"}},
      {"chromecast", {"CASTGoogle", "CAST"}},
      {"roku", {"ROKU", "ROKU_Manual", "RAZRoku"}},
      {"sony", {"SonyTV"}},
      {"philips", {"PhilipsTV"}},
      {"firetv", {"FireTV", "FireTVFling", "FireTVOON", "FIRETVDIAL"}},
      {"panasonic", {"PanasonicTV"}},
      {"arcelik", {"ARCELIK"}},
      {"hisense", {"HisenseTV"}},
      {"tcl", {"TCLTV"}},
      {"sharp", {"SharpTV"}},
      {"toshiba", {"ToshibaTV"}},
  };
  if (alias.empty()) return;
  for (const Group& group : groups) {
    if (std::find(group.aliases.begin(), group.aliases.end(), alias) == group.aliases.end()) continue;
    openUrl(QUrl(QStringLiteral("%1/tv/%2").arg(QString::fromLatin1(texts::kProductWebsite), QString::fromLatin1(group.page))));
    return;
  }
}

void MainViewController::onTransportStateChanged() {
  if (!services_.media || !services_.devices) return;
  const int32_t state = static_cast<int32_t>(services_.media->transportState());
  if (services_.devices->currentDeviceAlias() == "SamsungTV") {
    if (state == int32_t(CRVNDeviceTransportState::Transitioning)) {
      CRVNLog(this, "sdkInstance.transportState == StateTransitioning");
      isInTransitioningState_ = true;
      toggleSwitch_ = 0;
      const QString cap = samsungConnectProductCap_;
      const double delay = cap.contains(QStringLiteral("Y2015")) || cap.contains(QStringLiteral("Y2017")) ? 7.0
                           : cap.contains(QStringLiteral("Y2013"))                                        ? 24.5
                                                                                                          : 4.0;
      // An earlier timer never acts on a newer message.
      connectingMessageTimer_.cancel();
      // Held after it fired too: Playing or Stopped then takes its alert away.
      connectingMessageTimer_ = relay_.after(seconds(delay), [this] { toggleConnectingMessage(); });
    } else if ((state == int32_t(CRVNDeviceTransportState::Playing) || state == int32_t(CRVNDeviceTransportState::Stopped)) &&
               prevTransportState_ != state) {
      invalidateConnectionMessageTimer();
    }
    if (prevTransportState_ != state) prevTransportState_ = state;
  }
  refreshAppStatus();
}

void MainViewController::toggleConnectingMessage() {
  if (toggleSwitch_ != 0) {
    toggleSwitch_ = 0;
    return;
  }
  if (services_.devices && services_.devices->currentDevice()) {
    const QString text = isContinueClicked_ ? QString::fromUtf8(texts::kAllowConnectionStillNotAllowed)
                                            : QString::fromUtf8(texts::kAllowConnectionText);
    showAlertWithMessageText(QStringLiteral("Allow Connection with TV"), text, Style::informational,
                             {QStringLiteral("Continue")}, QString(), [this](int response) {
                               if (response != EmbeddedAlert::kFirstButtonResponse) return;
                               if (isInTransitioningState_) {
                                 toggleSwitch_ = 0;
                                 isContinueClicked_ = true;
                                 toggleConnectingMessage();
                               } else {
                                 refreshMainSubviewForcingSwitch(true);
                               }
                             });
  }
}

void MainViewController::invalidateConnectionMessageTimer() {
  CRVNLog(this, "invalidateConnectionMessageTimer called");
  if (connectingMessageTimer_) {
    connectingMessageTimer_.cancel();
    connectingMessageTimer_ = Cancelable();
    refreshMainSubviewForcingSwitch(true);
  }
  isInTransitioningState_ = false;
  toggleSwitch_ = 1;
  isContinueClicked_ = false;
}

// ---- Observation ----

void MainViewController::enableKVO() {
  if (services_.devices) {
    services_.devices->currentDeviceObservable().observe(
        this, relay_.relay([this] { refreshMainSubviewForcingSwitch(false); }));
    services_.devices->supportedDevicesObservable().observe(this, relay_.relay([this] { onSupportedDevicesChanged(); }));
    services_.devices->settledSearchesObservable().observe(this, relay_.relay([this] { onSearchSettled(); }));
  }
  if (services_.engine) {
    services_.engine->currentStateObservable().observe(this, relay_.relay([this] { refreshAppStatus(); }));
    services_.engine->mirroringDurationObservable().observe(this, relay_.relay([this] { refreshAppStatus(); }));
  }
  if (services_.media) {
    services_.media->transportStateObservable().observe(this, relay_.relay([this] { onTransportStateChanged(); }));
    services_.media->trackPositionObservable().observe(this, relay_.relay([this] { refreshAppStatus(); }));
  }
  auto& center = NotificationCenter::defaultCenter();
  // The handlers only read the notification; their alerts are built on the main queue.
  center.addObserver(this, MirroringEngineErrorNotification, nullptr,
                     [this](const Notification& notification) { onMirroringEngineError(notification); });
  center.addObserver(this, texts::kRendererUnauthorizedDeviceNotification, nullptr,
                     [this](const Notification& notification) { showUserDeniedAlertInfo(notification); });
  center.addObserver(this, SDKAlertNotification, nullptr,
                     [this](const Notification& notification) { showSDKAlert(notification); });
  center.addObserver(this, SDKDeviceAnswersAgainNotification, nullptr,
                     [this](const Notification& notification) {
                       relay_.post([this, device = SDKAlertPresenter::answeringDeviceIn(notification)] {
                         sdkAlerts_.deviceAnswersAgain(device);
                       });
                     });
}

void MainViewController::disableKVO() {
  if (services_.devices) {
    services_.devices->currentDeviceObservable().removeObserver(this);
    services_.devices->supportedDevicesObservable().removeObserver(this);
    services_.devices->settledSearchesObservable().removeObserver(this);
  }
  if (services_.engine) {
    services_.engine->currentStateObservable().removeObserver(this);
    services_.engine->mirroringDurationObservable().removeObserver(this);
  }
  if (services_.media) {
    services_.media->transportStateObservable().removeObserver(this);
    services_.media->trackPositionObservable().removeObserver(this);
  }
  if (updateAvailability_) updateAvailability_->removeObserver(this);
  if (observedDevice_) observedDevice_->connectionPermissionStateObservable().removeObserver(this);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MainViewController::onSupportedDevicesChanged() {
  CRVNLog(this, "Supported device list has changed, refresh the target device popup");
  refreshDevicesPopup();
  refreshOtherDevicesPopup();
  if (targetChoice_.hasTVs()) refreshMainSubviewForcingSwitch(false);  // the help gives way to the TVs listed
  sdkAlerts_.devicesListed(services_.devices->supportedDevices());
}

void MainViewController::onSearchSettled() {
  const Device chosen = targetChoice_.searchDidSettle();
  if (!chosen) return;
  if (isSamsungAlias(chosen->alias().value_or(""))) samsungConnectProductCap_ = qs(chosen->productCap());
  refreshDevicesPopup();
}

void MainViewController::enableCurrentDeviceObserver() {
  const Device device = services_.devices ? services_.devices->currentDevice() : nullptr;
  if (!device || device == observedDevice_) return;
  // One observation at a time, on the device current now.
  if (observedDevice_) observedDevice_->connectionPermissionStateObservable().removeObserver(this);
  observedDevice_ = device;
  device->connectionPermissionStateObservable().observe(this,
                                                        relay_.relay([this] { onCurrentDevicePermissionChanged(); }));
}

void MainViewController::onCurrentDevicePermissionChanged() {
  CRVNLog(this, "Current device called");
  const Device device = services_.devices->currentDevice();
  if (!device || device != observedDevice_) return;
  switch (device->connectionPermissionState()) {
    case PermissionState::ConnectionDenied:
      CRVNLog(this, "PermissionStateConnectionDenied");
      if (!isSentPin_) {
        refreshMainSubviewForcingSwitch(true);
        refreshTabView();
        refreshAppStatus();
      }
      break;
    case PermissionState::WrongPin:
      CRVNLog(this, "Show invalid pin error");
      showAlertWithMessageText(QStringLiteral("Invalid Pin"),
                               QStringLiteral("Retry to connect to your TV with the valid pin that will be displayed on the TV."),
                               Style::warning, {QStringLiteral("Continue")}, QString(), nullptr);
      isSentPin_ = false;
      break;
    default:
      break;
  }
}

void MainViewController::onMirroringEngineError(const Notification& notification) {
  if (notification.name() != MirroringEngineErrorNotification) return;
  const Value* code = notification.userInfo().find(kMirroringErrorCodeKey);
  if (!code || !code->asInt()) {
    CRVNLog(this, "WARNING: MirroringEngine error without any code");
    return;
  }
  const int value = static_cast<int>(*code->asInt());
  const uint32_t unreadableDepth = ScreenCaptureHelp::unreadableDepthIn(notification);
  relay_.post([this, value, unreadableDepth] { handleMirroringEngineError(value, unreadableDepth); });
}

void MainViewController::showSDKAlert(const Notification& notification) {
  if (auto alert = SDKAlertPresenter::alertIn(notification))
    relay_.post([this, alert = std::move(*alert)] { sdkAlerts_.present(alert); });
}

void MainViewController::stopFilePlaybackAfterFailure(bool tvIsGone, const QString& words) {
  if (auto* playFile = qobject_cast<PlayFileVC*>(currentTabViewSubviewVC_.data()))
    playFile->playbackFailed(tvIsGone, words);
}

void MainViewController::showAlertFailedPlayback(const QString& informativeText) {
  if (sdkAlerts_.showsLostDevice()) return;  // the lost TV explains the failure
  const Device device = services_.devices ? services_.devices->currentDevice() : nullptr;
  const QString name = device ? shownName(device->friendlyName()) : QStringLiteral("<no device>");
  showAlertWithMessageText(QStringLiteral("Failed playback at %1.").arg(name), informativeText, Style::critical, {},
                           QString(), nullptr);
}

void MainViewController::handleMirroringEngineError(int code, uint32_t unreadableDepth) {
  switch (code) {
    case 101:
    case 102:
    case int(MirroringErrorCode::startEndedByDevice):
      showAlertFailedPlayback(QString::fromUtf8(texts::kFailedPlaybackT1) + QString::fromLatin1(texts::kFaqPage));
      break;
    case 103:
      showAlertFailedPlayback(QString::fromUtf8(texts::kFailedPlaybackT3).arg(QString::fromLatin1(kApplicationName)));
      break;
    case 104:
      showAlertFailedPlayback(QString::fromUtf8(texts::kFailedPlaybackT4) + QString::fromLatin1(texts::kFaqPage));
      break;
    case 105:
      stopFilePlaybackAfterFailure(false);
      break;
    case int(MirroringErrorCode::capturedWindowClosed):
      // A minimised window can no more be captured than a closed one.
      showAlertWithMessageText(QString::fromUtf8(texts::kMirroredWindowNotShownMessage),
                               QString::fromUtf8(texts::kMirroredWindowNotShownText), Style::informational,
                               {}, QString(), nullptr);
      break;
    case 106:
      handleMirroringEngineError106(unreadableDepth);
      break;
    case int(MirroringErrorCode::tvOutOfReach):
      // The engine raised the lost TV's alert (or its mirroring's end), which tells why.
      break;
    default:
      break;
  }
}

void MainViewController::handleMirroringEngineError106(uint32_t unreadableDepth) {
  CRVNLog(this,
          "MirroringEngine ERROR with code 106: the screen cannot be captured. Show why and what to do.");
  const ScreenCaptureHelp help(QString::fromLatin1(kApplicationName), unreadableDepth);
  CRVNLog(this, "Screen capture problem: " + help.informativeText().toStdString());
  showAlertWithMessageText(help.message(), help.informativeText(), Style::informational,
                           {QStringLiteral("OK"), QStringLiteral("Watch Tutorial")}, QString(),
                           [this](int response) {
                             if (response == EmbeddedAlert::kReplacedResponse) return;
                             if (response == EmbeddedAlert::kFirstButtonResponse + 1)
                               openUrl(QUrl(QString::fromLatin1(texts::kScreenSharingTutorial)));
                             refreshMainSubviewForcingSwitch(true);
                             closePopover();
                           });
}

void MainViewController::showUserDeniedAlertInfo(const Notification& notification) {
  const Value* code = notification.userInfo().find("ErrorCode");
  if (!code || code->asInt().value_or(0) != 401) return;
  const Value* nameValue = notification.userInfo().find("DeviceFriendlyName");
  const QString name = nameValue && nameValue->asString() ? QString::fromStdString(*nameValue->asString()) : QString();
  relay_.post([this, name] {
    if (showedDeniedAlertOnce_) {
      CRVNLog(this, "Denied notification already shown.Ignore!");
      return;
    }
    showedDeniedAlertOnce_ = true;
    CRVNLog(this, QStringLiteral("Denied/ Closed connection on the device [%1]").arg(name).toStdString());
    showDeniedAlert(name);
    if (services_.media) services_.media->reloadDevices();
  });
}

void MainViewController::showDeniedAlert(const QString& name) {
  CRVNLog(this, QStringLiteral("Connection Denied Alert for TV %1").arg(name).toStdString());
  showAlertWithMessageText(QStringLiteral("Please give the permission on your TV!"),
                           QString::fromUtf8(texts::kDeniedPermissionText).arg(getMenuPathForDifferentYearSamsungTV()),
                           Style::informational, {QStringLiteral("Continue")}, QString(), nullptr);
}

QString MainViewController::getMenuPathForDifferentYearSamsungTV() const {
  return texts::samsungMenuPath(samsungConnectProductCap_);
}

void MainViewController::showNativePlayerInstallationInstructionsForDevice(const Device& device) {
  if (!device) return;
  const std::string alias = device->alias().value_or("");
  CRVNLog(this, QStringLiteral("Show native player installation instructions for device \"%1\" (type \"%2\")")
                    .arg(qs(device->friendlyName()), QString::fromStdString(alias))
                    .toStdString());
  if (!services_.devices || !services_.devices->currentDevice()) {
    CRVNLog(this, "Current Device is nil could mean device might be Out-Of-Network/Power-off");
    return;
  }
  const bool samsung2018 = alias == "SamsungTV" && qs(device->productCap()).contains(QStringLiteral("Y2018"));
  if (!samsung2018) services_.devices->requestNativePlayerInstallationOnDevice(device);
  QString message = QString::fromUtf8(texts::kInstallPlayerMessage);
  QString informative = QString::fromUtf8(texts::kInstallPlayerText);
  if (alias == "ROKU") message = QString::fromUtf8(texts::kInstallRokuMessage);
  if (alias == "FIRETVDIAL" || alias == "FireTV") {
    message = QString::fromUtf8(texts::kInstallFireTVMessage);
    informative = QString::fromUtf8(texts::kInstallFireTVText);
  }
  if (samsung2018) informative = QString::fromUtf8(texts::kInstallSamsung2018Text);
  showAlertWithMessageText(message, informative, Style::informational, {QStringLiteral("Continue")}, QString(), nullptr);
}

// ---- Application menu ----

void MainViewController::showAboutPanel() { showCurrentSubview(AboutViewController::view(*this)); }

void MainViewController::requestSupport() {
  openUrl(QUrl(QString::fromLatin1(texts::kProductWebsite) + QStringLiteral("/support")));
}

void MainViewController::checkForUpdates() {
  closePopover();
  SoftwareUpdater::sharedUpdater().checkForUpdates(
      relay_.guarded([this](const SoftwareUpdateCheckResult& result) { showUpdateCheckResult(result); }));
}

void MainViewController::showUpdateCheckResult(const SoftwareUpdateCheckResult& result) {
  using Outcome = SoftwareUpdateCheckResult::Outcome;
  const QString name = QString::fromLatin1(kApplicationName);
  const QString version = QString::fromStdString(result.version);
  QString message;
  QString text;
  Style style = Style::informational;
  switch (result.outcome) {
    case Outcome::feedOff:
      message = QStringLiteral("Update checks are off");
      text =
          QStringLiteral("No update feed is set for this copy of %1, so it cannot look for a newer version.")
              .arg(name);
      break;
    case Outcome::failed:
      message = QStringLiteral("Update Error!");
      text = QStringLiteral("%1 could not read the update information (%2). Please try again later.")
                 .arg(name, QString::fromStdString(result.error));
      style = Style::warning;
      break;
    case Outcome::upToDate:
      message = QStringLiteral("You're up to date!");
      text = QStringLiteral("%1 %2 is currently the newest version available.").arg(name, version);
      break;
    case Outcome::updateAvailable:
      message = QStringLiteral("A new version of %1 is available!").arg(name);
      text = QStringLiteral("%1 %2 is now available. You can get it from %3.")
                 .arg(name, version, QString::fromLatin1(texts::kProductWebsiteHost));
      break;
  }
  showAlertWithMessageText(message, text, style, {QStringLiteral("OK")}, QString(), nullptr);
}

}  // namespace crvn
