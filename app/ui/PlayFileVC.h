#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/engine/DeviceSelectionControl.h"
#include "app/ui/MainQueueRelay.h"
#include "platform/dispatch/Clock.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace crvn {

class MainViewController;

// The play-a-file tab: the user picks or drops a media file, which is probed,
// remuxed into the media folder when the device cannot take it unchanged (or
// when it has no sound), and played on the current device with play/pause,
// seek and stop. Made anew each time the tab is selected. Interface work runs
// on the main queue; the probe and the remux on a background queue.
class PlayFileVC final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kClassName = "PlayFileVC";
  using Device = DeviceSelectionControl::Device;
  // The file chooser: the chosen path, or none when cancelled. Replaceable
  // for the whole process (the tests answer it); none brings back the open panel.
  using FileChooser = std::function<std::optional<QString>(QWidget* parent)>;
  static void setFileChooser(FileChooser chooser);
  // Where the open panel starts: the folder of the file chosen last, else the
  // user's videos folder, else the home folder.
  static QString openPanelDirectory();
  // How long a stop waits for the device's Stopped report.
  static constexpr Duration kStopReportTimeout = std::chrono::seconds(10);

  PlayFileVC(MainViewController& mainViewController, QWidget* parent);
  ~PlayFileVC() override;

  void showOpenMediaFilePanel();
  void playFileAt(const QString& path);
  void checkPlayerAndStartFilePlayback(const QString& path);
  void configureAndStartFilePlayback(const QString& path);
  bool isFileExtensionSupported() const;
  void playMediaFile();
  void deleteTemporaryMediaFiles();
  bool isPlayingFile() const { return isPlayingFile_; }
  // A chosen file is on its way to the TV (the playback before stopping, the
  // receiver-app check, the probe, the remux) and not yet handed on.
  bool isPreparingFile() const { return preparingFile_; }

  void playOrPauseFile();
  void stopPlayingFile();
  void stopPlayingFileWithCompletionBlock(std::function<void()> completion);
  void reportMediaFilePlaybackErrorWithMessage(const QString& message);
  // The playback failed (in the failure's words, when it has some), or its TV
  // is gone (or none is current): a playing file stops and the tab says which,
  // keeping the file with its Play button. A TV that goes while a failure is
  // being told is its cause.
  void playbackFailed(bool tvIsGone, const QString& words = QString());
  // The TV the file was handed to last, or none.
  Device fileDevice() const { return fileDevice_; }
  // That TV is back after it was gone: the file is offered again.
  void fileDeviceIsBack();
  std::optional<QString> appStatusDescription() const;
  static QString trackPositionText(double position, double duration);

  QPushButton* playPauseMediaFileButton() const { return playPauseMediaFileButton_; }
  QPushButton* stopButton() const { return stopButton_; }
  QSlider* trackPositionSlider() const { return trackPositionSlider_; }
  QLabel* mediaPlaybackStatusLabel() const { return mediaPlaybackStatusLabel_; }
  const std::vector<QString>& temporaryRemuxedFiles() const { return temporaryRemuxedFiles_; }
  QString dlnaFilePath() const { return dlnaFilePath_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void checkThenPlayMediaFile(const QString& path);
  void remuxIfRequiredThenPlayMediaFile(bool force);
  void remuxFinished(bool success, bool aborted);
  void handleMediaFilePlaybackStop();
  // The chosen file is being prepared: the status says so, no control is offered.
  void showPreparing(const QString& path);
  // The chosen file was handed on, refused or given up.
  void endPreparation();
  // A prepared file that does not play: Play offered, no status.
  void showFileStopped();
  void setPlayPauseTitle(const QString& title);
  void onTransportStateChanged();
  // The TV has played the file handed to it to its end: the file no longer
  // plays (nor is it served), and nothing is sent to the TV for it; Play
  // plays it again.
  void endFileThatTheTVFinished();
  void onPositionChanged();
  void refreshFilePlaybackControls();
  void refreshFileTrackPositionField(double position);
  void enableTrackPositionSeeking(bool enable);
  void showFilePlaybackControls(bool show, bool stopButton);
  void showFileStreamingStatus(bool show, bool indeterminate);
  void setTrackPosition(int value);
  void seekFile(double position);
  void setStatus(const QString& text, const QString& colour = QString());
  void reportPlaybackFailure();
  // The file's playback ends with its TV; a TV current (again) makes the word
  // that none is, or that the TV is gone, stale.
  void currentDeviceChanged();
  Device currentDevice() const;
  std::string currentAlias() const;

  MainViewController& main_;
  QLabel* fileDropImageView_;
  QPushButton* openButton_;
  QLabel* fileNameField_;
  QPushButton* playPauseMediaFileButton_;
  QPushButton* stopButton_;
  QSlider* trackPositionSlider_;
  QLabel* trackPositionField_;
  QProgressBar* mediaPlaybackProgressIndicator_;
  QLabel* mediaPlaybackStatusLabel_;
  QLabel* mediaInformationLabel_;

  bool allowDrop_ = true;
  QString mediaFilePath_;
  double mediaFileDuration_ = 0;
  QString dlnaFilePath_;
  std::vector<QString> temporaryRemuxedFiles_;
  // Counts the files taken, so that the work of an earlier one is dropped.
  uint64_t preparation_ = 0;
  // The preparation whose file is being handed to the TV, if one is.
  std::optional<uint64_t> handoff_;
  Cancelable trackPositionSeekTimer_;
  std::function<void()> stopPlaybackCompletionBlock_;
  Cancelable stopReportTimeout_;
  bool isPlayingFile_ = false;
  bool preparingFile_ = false;
  // Why the playback of the file taken last ended, when it failed, and the
  // failure's words.
  enum class PlaybackFailure { none, playback, tvGone };
  PlaybackFailure playbackFailure_ = PlaybackFailure::none;
  QString playbackFailureWords_;
  // A file was handed to the TV, which has reported no state but Stopped
  // since: that state and its position still tell of the session before.
  bool awaitingTVReport_ = false;
  // The file was handed to the TV, which has neither played it nor ended it
  // since: the tab and the top line say that it starts.
  bool startingOnTV_ = false;
  Device fileDevice_;
  MainQueueRelay relay_;
};

}  // namespace crvn
