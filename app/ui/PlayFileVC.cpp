#include "app/ui/PlayFileVC.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/engine/AppDelegate.h"
#include "app/engine/ApplicationFolders.h"
#include "app/engine/MediaConverter.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/ui/MainViewController.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "app/ui/WidgetText.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/paths/Paths.h"

namespace crvn {

namespace {

// The probe and the remux run here, one at a time.
DispatchQueue& preparationQueue() {
  static const auto queue = SerialQueue::create("com.corvanetv.media-preparation");
  return *queue;
}

// The folder of the file chosen last in this run; empty before the first choice.
QString& lastChosenFolder() {
  static QString folder;
  return folder;
}

std::optional<QString> runOpenPanel(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("Open a movie file"));
  dialog.setDirectory(PlayFileVC::openPanelDirectory());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
  dialog.setNameFilter(QStringLiteral("Movies (*.mp4 *.m4v *.mkv *.mov *.avi *.webm *.ts *.mpg *.mpeg *.wmv *.flv "
                                      "*.3gp *.vob *.m2v *.divx *.rmvb *.tp);;All files (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

PlayFileVC::FileChooser& fileChooser() {
  static PlayFileVC::FileChooser chooser;
  return chooser;
}

QString hms(double seconds, bool limitHours) {
  // The TV's figures come as they are: what is no time (negative, NaN or
  // beyond any clock) shows as 0 rather than converting to nonsense.
  const auto total = seconds > 0 && seconds < 1e12 ? static_cast<int64_t>(seconds) : int64_t{0};
  const int64_t hours = limitHours ? total / 3600 % 100 : total / 3600;
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// The device layer reads a URI: blanks, non-ASCII letters and the like are
// percent-encoded.
std::string fileUrl(const QString& path) {
  return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

void PlayFileVC::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }

QString PlayFileVC::openPanelDirectory() {
  const QString& last = lastChosenFolder();
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  const QString videos = QString::fromStdString(paths::videosDirectory().string());
  if (QFileInfo(videos).isDir()) return videos;
  return QString::fromStdString(paths::homeDirectory().string());
}

PlayFileVC::PlayFileVC(MainViewController& mainViewController, QWidget* parent)
    : QWidget(parent), main_(mainViewController) {
  setObjectName(QStringLiteral("PlayFileVC"));
  setAccessibleName(QStringLiteral("Play a File"));
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  fileDropImageView_ = named(new QLabel(QStringLiteral("Drop a movie file here"), this), "fileDropImageView",
                             QStringLiteral("Drop a movie file here"));
  fileDropImageView_->setAlignment(Qt::AlignCenter);
  fileDropImageView_->setMinimumHeight(80);
  fileDropImageView_->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(fileDropImageView_);
  openButton_ = named(new QPushButton(QStringLiteral("Choose a Movie File…"), this), "openButton",
                      QStringLiteral("Choose a Movie File…"));
  connect(openButton_, &QPushButton::clicked, this, [this] { showOpenMediaFilePanel(); });
  layout->addWidget(openButton_);
  fileNameField_ = namedLabel(this, "fileNameField", QStringLiteral("File name"));
  fileNameField_->setTextFormat(Qt::PlainText);
  layout->addWidget(fileNameField_);

  auto* controls = new QHBoxLayout();
  playPauseMediaFileButton_ = named(new QPushButton(QStringLiteral("Play"), this), "playPauseMediaFileButton",
                                    QStringLiteral("Play"));
  connect(playPauseMediaFileButton_, &QPushButton::clicked, this, [this] { playOrPauseFile(); });
  controls->addWidget(playPauseMediaFileButton_);
  stopButton_ = named(new QPushButton(QStringLiteral("Stop"), this), "stopButton", QStringLiteral("Stop"));
  connect(stopButton_, &QPushButton::clicked, this, [this] {
    main_.userStopsPlay();
    stopPlayingFile();
  });
  controls->addWidget(stopButton_);
  trackPositionSlider_ = named(new QSlider(Qt::Horizontal, this), "trackPositionSlider", QStringLiteral("Position"));
  trackPositionSlider_->setRange(0, 100);
  // Every move of the user's (drag, keys, an assistive technology setting the
  // value) seeks; the program's own moves are signal-blocked.
  connect(trackPositionSlider_, &QSlider::valueChanged, this, [this](int value) { setTrackPosition(value); });
  controls->addWidget(trackPositionSlider_, 1);
  trackPositionField_ = namedLabel(this, "trackPositionField", QStringLiteral("Position text"), QString(),
                                   QStringLiteral("Position: none"));
  controls->addWidget(trackPositionField_);
  layout->addLayout(controls);
  mediaPlaybackProgressIndicator_ =
      named(new QProgressBar(this), "mediaPlaybackProgressIndicator", QStringLiteral("Preparation progress"));
  mediaPlaybackProgressIndicator_->setTextVisible(false);
  layout->addWidget(mediaPlaybackProgressIndicator_);
  mediaPlaybackStatusLabel_ = namedLabel(this, "mediaPlaybackStatusLabel", QStringLiteral("Playback status"));
  mediaPlaybackStatusLabel_->setTextFormat(Qt::PlainText);
  mediaPlaybackStatusLabel_->setWordWrap(true);
  layout->addWidget(mediaPlaybackStatusLabel_);
  mediaInformationLabel_ = namedLabel(this, "mediaInformationLabel", QStringLiteral("Hint"));
  mediaInformationLabel_->setTextFormat(Qt::PlainText);
  layout->addWidget(mediaInformationLabel_);
  layout->addStretch(1);

  showFilePlaybackControls(false, false);
  showFileStreamingStatus(false, false);
  refreshFilePlaybackControls();
  if (auto devices = main_.services().devices)
    devices->currentDeviceObservable().observe(this, relay_.relay([this] { currentDeviceChanged(); }));
  if (auto media = main_.services().media) {
    media->transportStateObservable().observe(this, relay_.relay([this] { onTransportStateChanged(); }));
    media->trackPositionObservable().observe(this, relay_.relay([this] { onPositionChanged(); }));
    media->durationObservable().observe(this, relay_.relay([this] { onPositionChanged(); }));
    media->playbackCompletedObservable().observe(this, relay_.relay([this] { endFileThatTheTVFinished(); }));
  }
  MediaConverter::sharedInstance().currentProgress.observe(this, relay_.relay([this](double, double progress) {
    if (mediaPlaybackProgressIndicator_->maximum() > 0) mediaPlaybackProgressIndicator_->setValue(int(progress * 100));
  }));
}

PlayFileVC::~PlayFileVC() {
  relay_.invalidate();
  trackPositionSeekTimer_.cancel();
  stopReportTimeout_.cancel();
  if (auto devices = main_.services().devices) devices->currentDeviceObservable().removeObserver(this);
  if (auto media = main_.services().media) {
    media->transportStateObservable().removeObserver(this);
    media->trackPositionObservable().removeObserver(this);
    media->durationObservable().removeObserver(this);
    media->playbackCompletedObservable().removeObserver(this);
  }
  MediaConverter::sharedInstance().currentProgress.removeObserver(this);
  // A file that no longer plays (ended on the TV, or stopped) keeps no copy.
  deleteTemporaryMediaFiles();
}

PlayFileVC::Device PlayFileVC::currentDevice() const {
  return main_.services().devices ? main_.services().devices->currentDevice() : nullptr;
}

std::string PlayFileVC::currentAlias() const {
  return main_.services().devices ? main_.services().devices->currentDeviceAlias() : std::string();
}

// ---- Choosing a file ----

void PlayFileVC::showOpenMediaFilePanel() {
  allowDrop_ = false;
  const std::optional<QString> chosen = fileChooser() ? fileChooser()(this) : runOpenPanel(this);
  allowDrop_ = true;
  if (chosen) lastChosenFolder() = QFileInfo(*chosen).absolutePath();
  if (chosen) playFileAt(*chosen);
}

void PlayFileVC::dragEnterEvent(QDragEnterEvent* event) {
  if (allowDrop_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void PlayFileVC::dropEvent(QDropEvent* event) {
  if (!allowDrop_ || !event->mimeData()->hasUrls()) return;
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  playFileAt(urls.front().toLocalFile());
}

void PlayFileVC::playFileAt(const QString& path) {
  if (!currentDevice()) {
    CRVNLog(this, "No TV is chosen: no file is played");
    reportMediaFilePlaybackErrorWithMessage(QString::fromUtf8(texts::kNoTVChosenForFileText));
    return;
  }
  preparingFile_ = true;
  auto media = main_.services().media;
  if (!media || media->transportState() == CRVNDeviceTransportState::Stopped) {
    checkPlayerAndStartFilePlayback(path);
    return;
  }
  // The new file is told at once, not the stopped one's Play.
  showPreparing(path);
  stopPlayingFileWithCompletionBlock([this, path] {
    const std::string alias = currentAlias();
    const double delay = alias == "CASTGoogle" || alias == "CAST" ? 4.0 : 0.0;
    relay_.after(seconds(delay), [this, path] { checkPlayerAndStartFilePlayback(path); });
  });
  main_.refreshAppStatus();
}

void PlayFileVC::showPreparing(const QString& path) {
  showFilePlaybackControls(false, false);
  setStatus(QStringLiteral("Preparing the media file…"));
  showFileStreamingStatus(true, true);
  showText(fileNameField_, QFileInfo(path).fileName());
}

void PlayFileVC::endPreparation() {
  if (!preparingFile_) return;
  preparingFile_ = false;
  main_.refreshAppStatus();
}

void PlayFileVC::checkPlayerAndStartFilePlayback(const QString& path) {
  auto devices = main_.services().devices;
  const Device device = currentDevice();
  if (devices && device && devices->doesNativePlayerExistForDevice(device) && devices->isNativePlayerRequiredForDevice(device)) {
    CRVNLog(this, "The native player is required, check it");
    devices->isNativePlayerInstalledOnDevice(device, relay_.relay([this, device, path](bool installed) {
      auto devices = main_.services().devices;
      if (!installed) {
        CRVNLog(this, "The native player is NOT installed, prompt the user");
        endPreparation();
        showFileStopped();
        main_.showNativePlayerInstallationInstructionsForDevice(device);
        return;
      }
      if (devices->isNativePlayerReadyOnDevice(device)) {
        CRVNLog(this, "The native player is installed and ready, start file playback");
        configureAndStartFilePlayback(path);
        return;
      }
      CRVNLog(this, "The native player is installed but NOT ready, launch it");
      devices->launchNativePlayerIfRequiredOnDevice(device, relay_.relay([this, path](bool launched) {
        if (!launched) {
          CRVNLog(this, "ERROR: Failed to launch the native player");
          endPreparation();
          showFileStopped();
          return;
        }
        CRVNLog(this, "The native player has been launched, start file playback");
        configureAndStartFilePlayback(path);
      }));
    }));
    return;
  }
  CRVNLog(this, "No native player or it is not required, start file playback");
  configureAndStartFilePlayback(path);
}

void PlayFileVC::configureAndStartFilePlayback(const QString& path) {
  if (!dlnaFilePath_.isEmpty() && mediaFilePath_ == path) {
    relay_.post([this] { playMediaFile(); });
    return;
  }
  deleteTemporaryMediaFiles();
  dlnaFilePath_.clear();
  mediaFilePath_ = path;
  ++preparation_;
  playbackFailure_ = PlaybackFailure::none;
  playbackFailureWords_.clear();
  showFilePlaybackControls(false, false);
  if (path.isEmpty()) {
    showFileStreamingStatus(false, false);
    endPreparation();
    return;
  }
  showPreparing(path);
  checkThenPlayMediaFile(path);
}

void PlayFileVC::checkThenPlayMediaFile(const QString& path) {
  const bool extensionSupported = isFileExtensionSupported();
  preparationQueue().async([path, done = relay_.relay([this, path, extensionSupported](
                                                                  bool supported, bool is4K, bool isVideo,
                                                                  bool hasAudio, double duration,
                                                                  const std::string& refusal) {
    mediaFileDuration_ = duration;
    if (!mediaFilePath_.isEmpty() && mediaFilePath_ == path && supported) {
      CRVNLog(this, (hasAudio ? QStringLiteral("The video file is supported, has audio. Remux if necessary and play: %1")
                              : QStringLiteral("The video file is supported, has no audio. Force remuxing to inject "
                                               "silent audio, and play: %1"))
                        .arg(path)
                        .toStdString());
      remuxIfRequiredThenPlayMediaFile(!hasAudio || !extensionSupported);
      return;
    }
    CRVNLog(this, QStringLiteral("Refuse the unsupported video file: %1").arg(path).toStdString());
    mediaFilePath_.clear();
    endPreparation();
    if (is4K && !main_.services().devices->doesCurrentDeviceSupport4KResolution()) {
      CRVNLog(this, "This 4K video file, TV does not support either 4K playback or not support video framerate");
    }
    if (isVideo && !hasAudio) CRVNLog(this, "This video file don't have audio stream!");
    // The user learns which stream the TV cannot play.
    QString reason = QString::fromStdString(refusal);
    if (reason.isEmpty() && !isVideo) reason = QStringLiteral("The file has no video stream.");
    reportMediaFilePlaybackErrorWithMessage(QStringLiteral("Sorry, this file is not supported") +
                                            (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
  })] {
    bool isVideo = false, isSupported = false, is4K = false, hasAudio = false;
    int64_t duration = 0;
    std::string refusal;
    MediaConverter::sharedInstance().checkFile(path.toStdString(), isVideo, isSupported, duration, is4K, hasAudio,
                                               &refusal);
    const double seconds = static_cast<double>(duration / 1000000);
    CRVNLog<PlayFileVC>(nullptr, QStringLiteral("This video file duration: %1 ffmpeg->duration : %2")
                                     .arg(seconds, 0, 'f', 6)
                                     .arg(duration)
                                     .toStdString());
    done(isVideo && isSupported, is4K, isVideo, hasAudio, seconds, refusal);
  });
}

bool PlayFileVC::isFileExtensionSupported() const {
  const QString extension = QFileInfo(mediaFilePath_).suffix().toUpper();
  const std::string alias = currentAlias();
  CRVNLog(this, "Device Alias : [" + alias + "]");
  CRVNLog(this, "File extension : [" + extension.toStdString() + "]");
  const bool samsung = alias == "SamsungTV" || (!alias.empty() && std::string("SamsungTVNative").find(alias) != std::string::npos);
  const bool lg = alias == "LGDLNATV" || alias == "LGTVNative";
  static const QStringList samsungOrLG = {QStringLiteral("3GP"), QStringLiteral("FLV"), QStringLiteral("AVI"),
                                          QStringLiteral("M2V"), QStringLiteral("M4V"), QStringLiteral("MKV"),
                                          QStringLiteral("MOV"), QStringLiteral("TS"),  QStringLiteral("VOB"),
                                          QStringLiteral("WEBM"), QStringLiteral("WMV"), QStringLiteral("MPG")};
  static const QStringList lgOnly = {QStringLiteral("DIVX"), QStringLiteral("RMVB"), QStringLiteral("TP")};
  if (extension == QStringLiteral("MP4")) return true;
  if (samsungOrLG.contains(extension)) return samsung || lg;
  if (lgOnly.contains(extension)) return lg;
  return false;
}

void PlayFileVC::remuxIfRequiredThenPlayMediaFile(bool force) {
  const QString source = mediaFilePath_;
  if (!force) {
    CRVNLog(this, QStringLiteral("Playing the file directly, without remuxing: \"%1\"").arg(source).toStdString());
    dlnaFilePath_ = source;
    remuxFinished(true, false);
    return;
  }
  const auto folder = ApplicationFolders::httpServerRootDirectory();
  if (!folder) {
    // Without a media folder nothing is remuxed.
    CRVNLog(this, "ERROR: failed to copy or remux the media file!");
    endPreparation();
    reportMediaFilePlaybackErrorWithMessage(QStringLiteral("Sorry, this file is not supported"));
    return;
  }
  const QString target = QDir(QString::fromStdString(folder->string()))
                             .filePath(QStringLiteral("media%1.mp4").arg(QRandomGenerator::global()->generate()));
  dlnaFilePath_ = target;
  temporaryRemuxedFiles_.push_back(target);
  CRVNLog(this, QStringLiteral("Remuxing the file \"%1\" to \"%2\"").arg(source, target).toStdString());
  mediaPlaybackProgressIndicator_->setRange(0, 100);
  mediaPlaybackProgressIndicator_->setValue(0);
  showFilePlaybackControls(false, false);
  setStatus(QStringLiteral("Preparing the media file…"));
  showFileStreamingStatus(true, false);
  auto& converter = MediaConverter::sharedInstance();
  converter.abortOperation = false;
  preparationQueue().async([source, target, done = relay_.relay([this, target, preparation = preparation_](
                                                                 bool success, bool aborted) {
                              if (preparation != preparation_) {
                                // Another file was taken meanwhile: this copy is no one's.
                                QFile::remove(target);
                                return;
                              }
                              remuxFinished(success, aborted);
                            })] {
    auto& converter = MediaConverter::sharedInstance();
    const auto start = std::chrono::steady_clock::now();
    const bool success = converter.remuxFileAtPath(source.toStdString(), target.toStdString());
    const bool aborted = converter.abortOperation.load();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CRVNLog<PlayFileVC>(nullptr, QStringLiteral("Media file conversion took %1 sec (\"%2\" to \"%3\")")
                                     .arg(took, 0, 'f', 2)
                                     .arg(source, target)
                                     .toStdString());
    done(success, aborted);
  });
}

void PlayFileVC::remuxFinished(bool success, bool aborted) {
  if (success) {
    playMediaFile();
    return;
  }
  endPreparation();
  if (aborted) {
    deleteTemporaryMediaFiles();
    dlnaFilePath_.clear();
    showFilePlaybackControls(false, false);
    showFileStreamingStatus(false, false);
  } else {
    CRVNLog(this, "ERROR: failed to copy or remux the media file!");
    dlnaFilePath_.clear();  // nothing to play; the partial copy stays listed for deletion
    reportMediaFilePlaybackErrorWithMessage(QStringLiteral("Sorry, this file is not supported"));
  }
}

void PlayFileVC::playMediaFile() {
  if (dlnaFilePath_.isEmpty()) {
    CRVNLog(this, "No prepared file to play; nothing is handed to the TV");
    endPreparation();
    return;
  }
  // One play at a time: the file being handed on is not handed on again.
  if (handoff_ == preparation_) {
    CRVNLog(this, "The file is being handed to the TV already; no second play");
    return;
  }
  // A failure of an earlier playback is no longer this one's.
  if (playbackFailure_ == PlaybackFailure::playback) playbackFailure_ = PlaybackFailure::none;
  showFilePlaybackControls(false, currentAlias() != "TCLTV");
  showFileStreamingStatus(true, true);
  setStatus(QStringLiteral("Starting playback on TV…"));
  handoff_ = preparation_;
  relay_.after(seconds(0.1), [this, preparation = preparation_] {
    if (handoff_ == preparation) handoff_.reset();
    if (preparation != preparation_) return;  // another file was taken meanwhile
    const Device device = currentDevice();
    CRVNLog(this, QStringLiteral("Playing the file \"%1\" on the device %2…")
                      .arg(dlnaFilePath_, device ? qs(device->friendlyName()) : QString())
                      .toStdString());
    if (auto media = main_.services().media) {
      media->playMedia(fileUrl(dlnaFilePath_), device, QFileInfo(dlnaFilePath_).absolutePath().toStdString(),
                       mediaFileDuration_);
      awaitingTVReport_ = true;
      startingOnTV_ = true;
      fileDevice_ = device;
    }
    isPlayingFile_ = true;
    preparingFile_ = false;
    main_.refreshAppStatus();
    relay_.after(seconds(10.0), [this] { refreshFilePlaybackControls(); });
  });
}

void PlayFileVC::deleteTemporaryMediaFiles() {
  for (const QString& path : temporaryRemuxedFiles_) {
    if (QFile::exists(path) && QFile::remove(path)) {
      CRVNLog(this, QStringLiteral("Deleted the temporary file \"%1\"").arg(path).toStdString());
    }
  }
  temporaryRemuxedFiles_.clear();
}

// ---- Playback controls ----

void PlayFileVC::playOrPauseFile() {
  const Device device = currentDevice();
  auto media = main_.services().media;
  if (!device || !media) return;
  const QString name = qs(device->friendlyName());
  switch (media->transportState()) {
    case CRVNDeviceTransportState::Playing:
      CRVNLog(this, QStringLiteral("User pauses file playback on %1").arg(name).toStdString());
      AppDelegate::trackGoogleAnalyticsEventWithAction("User pauses file playback", std::nullopt);
      media->pauseMedia(device);
      enableTrackPositionSeeking(false);
      break;
    case CRVNDeviceTransportState::Paused:
      CRVNLog(this, QStringLiteral("User resumes file playback on %1").arg(name).toStdString());
      AppDelegate::trackGoogleAnalyticsEventWithAction("User resumes file playback", std::nullopt);
      media->pauseMedia(device);
      break;
    default:
      CRVNLog(this, QStringLiteral("User starts playing file \"%1\" on %2").arg(mediaFilePath_, name).toStdString());
      AppDelegate::trackGoogleAnalyticsEventWithAction("User starts playing file", std::nullopt);
      playMediaFile();
      break;
  }
  refreshFilePlaybackControls();
}

void PlayFileVC::stopPlayingFile() {
  const Device device = currentDevice();
  auto media = main_.services().media;
  if (device && media) {
    CRVNLog(this, QStringLiteral("Stop file playback on %1").arg(qs(device->friendlyName())).toStdString());
    AppDelegate::trackGoogleAnalyticsEventWithAction("User stops playing file", std::nullopt);
    media->stopMedia(device);
  }
  // What the TV still fetches of the file, or fetches again, is refused.
  if (media && isPlayingFile_ && !dlnaFilePath_.isEmpty()) media->withdrawMedia(fileUrl(dlnaFilePath_));
  // Without a device nothing plays on any longer either.
  isPlayingFile_ = false;
  startingOnTV_ = false;
  if (MediaConverter::sharedInstance().isConvertingMedia()) MediaConverter::sharedInstance().abortOperation = true;
  // The user sees the stop at once; its completion waits for the TV's report.
  showFileStopped();
  main_.refreshAppStatus();
  // A Stopped state from before the file was handed on does not mean that the
  // stop reached the TV: the stop is queued behind the play (a quit right
  // after Play would otherwise end the program before the stop goes out).
  if (!media || (media->transportState() == CRVNDeviceTransportState::Stopped && !awaitingTVReport_)) {
    handleMediaFilePlaybackStop();
    return;
  }
  // A Stopped report that never comes still ends the stop.
  stopReportTimeout_.cancel();
  stopReportTimeout_ = relay_.after(kStopReportTimeout, [this] {
    CRVNLog(this, "The device did not report the stop; the playback counts as stopped");
    handleMediaFilePlaybackStop();
  });
}

void PlayFileVC::stopPlayingFileWithCompletionBlock(std::function<void()> completion) {
  if (isPlayingFile_) {
    stopPlaybackCompletionBlock_ = std::move(completion);
    stopPlayingFile();
    return;
  }
  if (completion) completion();
}

void PlayFileVC::handleMediaFilePlaybackStop() {
  relay_.post([this] {
    stopReportTimeout_.cancel();
    showFileStopped();
    main_.refreshAppStatus();
    if (auto completion = std::move(stopPlaybackCompletionBlock_)) {
      stopPlaybackCompletionBlock_ = nullptr;
      completion();
    }
  });
}

void PlayFileVC::showFileStopped() {
  // Without a prepared file (a refused one, or none yet) the tab stays as it
  // is: a refusal stays up; so does a new file's preparation.
  if (dlnaFilePath_.isEmpty() || preparingFile_) return;
  showFileStreamingStatus(false, false);
  showFilePlaybackControls(true, false);
  enableTrackPositionSeeking(false);
  if (!isPlayingFile_) setPlayPauseTitle(QStringLiteral("Play"));
  // Why the file stopped stays beside its Play button.
  if (playbackFailure_ != PlaybackFailure::playback) return;
  setStatus(
      playbackFailureWords_.isEmpty() ? QStringLiteral("Sorry, cannot play the file") : playbackFailureWords_,
      QStringLiteral("red"));
  mediaPlaybackStatusLabel_->show();
}

void PlayFileVC::onTransportStateChanged() {
  const auto state = main_.services().media->transportState();
  if (state != CRVNDeviceTransportState::Stopped) {
    awaitingTVReport_ = false;
  } else if (awaitingTVReport_ && !isPlayingFile_) {
    // Stopped before the TV took the file: this end is the session before's,
    // and the stop asked for is still on its way.
    return;
  }
  if (startingOnTV_ &&
      (state == CRVNDeviceTransportState::Playing || state == CRVNDeviceTransportState::Paused ||
       state == CRVNDeviceTransportState::Stopped)) {
    startingOnTV_ = false;
    main_.refreshAppStatus();
  }
  refreshFilePlaybackControls();
  switch (state) {
    case CRVNDeviceTransportState::Playing:
      if (currentAlias() == "TCLTV") {
        showFileStreamingStatus(false, false);
        showFilePlaybackControls(false, false);
        showText(mediaInformationLabel_, QStringLiteral("Use your Remote Control to Stop the video playback"));
        mediaInformationLabel_->setStyleSheet(QStringLiteral("color: blue;"));
        mediaInformationLabel_->show();
        break;
      }
      showFileStreamingStatus(false, false);
      showFilePlaybackControls(true, true);
      enableTrackPositionSeeking(true);
      break;
    case CRVNDeviceTransportState::Stopped:
      endFileThatTheTVFinished();
      handleMediaFilePlaybackStop();
      break;
    case CRVNDeviceTransportState::Paused:
      enableTrackPositionSeeking(false);
      break;
    default:
      break;
  }
}

void PlayFileVC::endFileThatTheTVFinished() {
  auto media = main_.services().media;
  // Only the end of the file handed on, once the TV has reported a state of it.
  if (!media || !isPlayingFile_ || awaitingTVReport_ || !media->playbackCompleted() ||
      media->transportState() != CRVNDeviceTransportState::Stopped)
    return;
  CRVNLog(this, "The TV has played the file to its end");
  if (!dlnaFilePath_.isEmpty()) media->withdrawMedia(fileUrl(dlnaFilePath_));
  isPlayingFile_ = false;
  startingOnTV_ = false;
  showFileStopped();
  main_.refreshAppStatus();
}

void PlayFileVC::onPositionChanged() {
  auto media = main_.services().media;
  if (trackPositionSeekTimer_) return;
  refreshFileTrackPositionField(media->trackPosition());
  // Without a duration the slider cannot place a position: it neither moves nor seeks.
  if (media->duration() <= 0) {
    enableTrackPositionSeeking(false);
    return;
  }
  const QSignalBlocker programMove(trackPositionSlider_);
  const double percent = media->trackPosition() / media->duration() * 100;
  trackPositionSlider_->setValue(percent > 0 ? static_cast<int>(std::min(percent, 100.0)) : 0);
  if (media->transportState() == CRVNDeviceTransportState::Playing) enableTrackPositionSeeking(true);
}

void PlayFileVC::refreshFilePlaybackControls() {
  auto media = main_.services().media;
  const auto state = media ? media->transportState() : CRVNDeviceTransportState::Stopped;
  setPlayPauseTitle(state == CRVNDeviceTransportState::Playing ? QStringLiteral("Pause")
                                                               : QStringLiteral("Play"));
  if (state != CRVNDeviceTransportState::Playing && state != CRVNDeviceTransportState::Paused) {
    const QSignalBlocker programMove(trackPositionSlider_);
    trackPositionSlider_->setValue(0);
    refreshFileTrackPositionField(0);
  }
}

void PlayFileVC::setPlayPauseTitle(const QString& title) {
  playPauseMediaFileButton_->setText(title);
  playPauseMediaFileButton_->setAccessibleName(title);
}

QString PlayFileVC::trackPositionText(double position, double duration) {
  if (duration > 0) return hms(position, false) + QStringLiteral(" / ") + hms(duration, false);
  if (position > 0) return hms(position, false) + QStringLiteral("/-:-:-");
  return QString();
}

void PlayFileVC::refreshFileTrackPositionField(double position) {
  auto media = main_.services().media;
  showText(trackPositionField_, trackPositionText(position, media ? media->duration() : 0));
}

void PlayFileVC::enableTrackPositionSeeking(bool enable) {
  const std::string alias = currentAlias();
  const bool durationKnown = main_.services().media && main_.services().media->duration() > 0;
  trackPositionSlider_->setEnabled(enable && durationKnown && alias != "PhilipsTV" && alias != "TCLTV" &&
                                   alias != "ToshibaTV");
}

void PlayFileVC::showFilePlaybackControls(bool show, bool stopButton) {
  // Play needs a prepared file, and is not pressed unseen (an assistive
  // technology can press a hidden control).
  playPauseMediaFileButton_->setEnabled(show && !dlnaFilePath_.isEmpty());
  playPauseMediaFileButton_->setVisible(show);
  trackPositionSlider_->setVisible(show);
  trackPositionField_->setVisible(show);
  stopButton_->setVisible(stopButton);
}

void PlayFileVC::showFileStreamingStatus(bool show, bool indeterminate) {
  if (show) {
    if (indeterminate) mediaPlaybackProgressIndicator_->setRange(0, 0);
  }
  mediaPlaybackProgressIndicator_->setVisible(show);
  mediaPlaybackStatusLabel_->setVisible(show);
  mediaInformationLabel_->hide();
}

void PlayFileVC::reportMediaFilePlaybackErrorWithMessage(const QString& message) {
  showFileStreamingStatus(false, false);
  showFilePlaybackControls(false, false);
  setStatus(message, QStringLiteral("red"));
  mediaPlaybackStatusLabel_->show();
}

void PlayFileVC::playbackFailed(bool tvIsGone, const QString& words) {
  // The device layer's own words tell best why, also when the TV left the lists.
  tvIsGone = tvIsGone || (!currentDevice() && words.isEmpty());
  if (isPlayingFile_) {
    playbackFailure_ = tvIsGone ? PlaybackFailure::tvGone : PlaybackFailure::playback;
    playbackFailureWords_ = words;
    stopPlayingFileWithCompletionBlock([this] { reportPlaybackFailure(); });
    return;
  }
  // The TV went right after the failure (which may still be stopping): the
  // file is not to blame.
  if (tvIsGone && playbackFailure_ == PlaybackFailure::playback) {
    playbackFailure_ = PlaybackFailure::tvGone;
    if (!stopPlaybackCompletionBlock_) reportPlaybackFailure();
  }
}

void PlayFileVC::reportPlaybackFailure() {
  if (playbackFailure_ == PlaybackFailure::none) return;  // its TV is back already
  if (playbackFailure_ == PlaybackFailure::tvGone) {
    reportMediaFilePlaybackErrorWithMessage(QString::fromUtf8(texts::kFileTVGoneText));
    return;
  }
  // The file is not to blame: it stays chosen, to be played again.
  showFileStopped();
}

void PlayFileVC::fileDeviceIsBack() {
  if (playbackFailure_ != PlaybackFailure::tvGone) return;
  CRVNLog(this, "The TV of the file is back: the file can be played again");
  playbackFailure_ = PlaybackFailure::none;
  setStatus(QString());
  showFileStopped();
}

void PlayFileVC::currentDeviceChanged() {
  if (!currentDevice()) {
    // The device layer connects again to a TV it lost: leaving the lists meanwhile does not end the file.
    if (isPlayingFile_ && fileDevice_ && main_.isReconnecting(*fileDevice_)) return;
    playbackFailed(true);
    return;
  }
  const QString shown = mediaPlaybackStatusLabel_->text();
  if (shown != QString::fromUtf8(texts::kNoTVChosenForFileText) &&
      shown != QString::fromUtf8(texts::kFileTVGoneText))
    return;
  setStatus(QString());
  showFileStreamingStatus(false, false);
}

void PlayFileVC::setStatus(const QString& text, const QString& colour) {
  showText(mediaPlaybackStatusLabel_, text);
  mediaPlaybackStatusLabel_->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour));
}

void PlayFileVC::setTrackPosition(int value) {
  auto media = main_.services().media;
  if (!media || media->duration() <= 0) return;  // no position to seek to
  const double position = media->duration() * value / 100.0;
  refreshFileTrackPositionField(position);
  trackPositionSeekTimer_.cancel();
  trackPositionSeekTimer_ = relay_.after(seconds(1.0), [this, position] { seekFile(position); });
}

void PlayFileVC::seekFile(double position) {
  auto media = main_.services().media;
  CRVNLog(this, QStringLiteral("User seeks file to %1 sec (out of %2 sec)")
                    .arg(position, 0, 'f', 2)
                    .arg(media->duration(), 0, 'f', 2)
                    .toStdString());
  if (!dlnaFilePath_.isEmpty()) {
    media->seekMedia(fileUrl(dlnaFilePath_), currentDevice(), position);
  }
  trackPositionSeekTimer_ = Cancelable();
}

std::optional<QString> PlayFileVC::appStatusDescription() const {
  if (!isPlayingFile_)
    return preparingFile_ ? std::optional(QStringLiteral("Preparing the media file…")) : std::nullopt;
  // The file waits for its lost TV to answer again.
  if (main_.reconnectionNotice()->isTold()) return main_.reconnectionNotice()->statusLine();
  if (startingOnTV_) return QStringLiteral("Starting playback on TV…");
  auto media = main_.services().media;
  const Device device = currentDevice();
  const QString word = media && media->transportState() == CRVNDeviceTransportState::Paused ? QStringLiteral("Paused file")
                                                                                           : QStringLiteral("Playing file");
  const QString name = device ? shownName(device->friendlyName()) : QString();
  const QString devicePart = name.isEmpty() ? QString() : QStringLiteral("at %1").arg(name);
  // The position of the session before stays until the TV reports this one.
  const double position = media && !awaitingTVReport_ ? media->trackPosition() : 0;
  return QStringLiteral("%1 %2 (%3)").arg(word, devicePart, hms(position, true));
}

}  // namespace crvn
