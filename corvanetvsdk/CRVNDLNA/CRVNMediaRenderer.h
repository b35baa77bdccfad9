#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNTaskManager.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceState.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityList.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererResponseTimeouts.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererSequences.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererWorkarounds.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNDidlRenderer.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItemList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlaylistDelegate.h"
#include "platform/notifications/Notification.h"

namespace crvn {

// Failure codes handed to the host delegate's playbackFailedWithError.
enum class CRVNPlaybackFailureCode : int32_t {
  PlaybackStartFailed = 6,
  PlaybackFailed = 7,
};

enum class CRVNRendererErrorState : int32_t {
  NoError = 0,
  DeviceError = 1,
  ContentNotPlayable = 2,
};

// The playback controller of one device of any family: turns play, seek,
// pause, stop, mute and volume requests into tasks on its task manager,
// sends a DLNA renderer's UPnP actions for its tasks (handing every answer
// to the issuing task on the main queue), commits the polls of a DLNA
// renderer and supervises its playback: started, paused, ended, replayed or
// failed, the playlist with autoplay, buffering and the proxy watchdog.
// It lives on the main queue; volume and mute may be read from any thread.
class CRVNMediaRenderer final : public CRVNRenderer,
                                public CRVNDidlRenderer,
                                public CRVNMediaPlaylistDelegate,
                                public std::enable_shared_from_this<CRVNMediaRenderer> {
 public:
  static constexpr const char* kClassName = "CRVNMediaRenderer";
  static constexpr double kProxyWatchdogInterval = 8.0;
  static constexpr double kHLSStopDelay = 4.0;
  static constexpr int32_t kMaxRetries = 3;
  // Draws the random index of the "random" autoplay.
  using RandomSource = std::function<uint32_t()>;

  // initWithRendererDevice:mediaController:deviceData:
  static std::shared_ptr<CRVNMediaRenderer> create(std::shared_ptr<CRVNRendererDevice> device,
                                                   std::shared_ptr<CRVNMediaController> mediaController,
                                                   PLT_DeviceDataReference deviceData);
  ~CRVNMediaRenderer() override;

  void initRenderer(bool silent);
  void finish();
  void finished();
  bool finishing() const;
  // Its state is the play's: it is the current renderer, or none is. A
  // renderer of a TV chosen before (kept for when it is chosen again) tells
  // and stops nothing of what plays on another.
  bool speaksForThePlay() const;

  // CRVNRenderer
  std::string uuid() const override;
  std::shared_ptr<CRVNRendererDevice> rendererDevice() const override { return rendererDevice_; }
  std::shared_ptr<CRVNMediaPlayList> playlist() const override;
  std::shared_ptr<CRVNRendererDeviceState> state() const override { return state_; }
  float volume() const override { return volume_; }
  bool mute() const override { return mute_; }
  void setVolume(float volume) override;
  void setStopRetry(bool stopRetry) override { isStopRetry_ = stopRetry; }
  void setRetryFlag(bool retry) override { isRetryFlagSet_ = retry; }
  void addToggleMuteTask() override { taskManager_->addToggleMuteTask(); }
  void addChangeVolumeTask(float volume) override { taskManager_->addChangeVolumeTask(volume); }

  // CRVNDidlRenderer
  bool isWorkaroundEnabled(std::string_view name) const override;

  // CRVNMediaPlaylistDelegate
  void playlistItemReady(const std::shared_ptr<CRVNMediaItem>& item, bool ok) override;

  // Requests.
  void addPlaybackTask(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                       std::shared_ptr<const CRVNPlaybackOptions> options);
  void addSeekTask(double seconds);
  void addSeekTask();
  void addPauseTask();
  void addStopTask();
  void addUpdateTask();
  void toggleMute();
  void stopRenderer();
  void resetRenderer();
  bool stopWithLogo();
  bool shouldDisplayLogo() const;
  // The halt for background mode: the queue is dropped and the device stopped.
  void haltPlayback();

  // DLNA actions, each recorded on the issuing task.
  void setAVTransportURI(const std::shared_ptr<CRVNMediaRendererTask>& task, const std::string& uri,
                         const std::string& metadata);
  void play(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void stop(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void pause(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void seek(const std::shared_ptr<CRVNMediaRendererTask>& task, double position);
  void getCurrentTransportActions(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void getTransportInfo(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void getPositionInfo(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void getMediaInfo(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void setVolume(const std::shared_ptr<CRVNMediaRendererTask>& task, float volume);
  void setMute(const std::shared_ptr<CRVNMediaRendererTask>& task, bool mute);
  void getVolume(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void getMute(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void getProtocolInfo(const std::shared_ptr<CRVNMediaRendererTask>& task);
  bool hasDeviceData() const { return deviceData_ != nullptr; }

  // Supervision.
  void didUpdateRendererState();
  void checkTaskAccomplished();
  CRVNRendererErrorState getErrorState() const;
  void checkBuffering();
  void startProxyResponseTimer(double seconds);
  void stopProxyResponseTimer();
  void proxyResponseTimeout();
  void timeoutError(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void forwardErrorToEnclosingApp(CRVNPlaybackFailureCode code);
  void setTaskToFinish(TaskType type) { taskToFinish_ = type; }
  TaskType taskToFinish() const { return taskToFinish_; }

  // Playlist.
  void setMediaItemList(const std::shared_ptr<CRVNMediaItemList>& list);
  void setPlaylist(std::shared_ptr<CRVNMediaPlayList> playlist);
  void playCurrent();
  void playNext();
  void playPrevious();
  void playAtIndex(int64_t index);
  void setRandomSource(RandomSource source) { randomSource_ = std::move(source); }

  // Accessors and small operations.
  std::string friendlyName() const;
  std::shared_ptr<CRVNTaskManager> taskManager() const { return taskManager_; }
  std::shared_ptr<const CRVNRendererSequences> sequences() const { return sequences_; }
  std::optional<Value> valueForKeyValueSetting(const std::string& key) const;
  double timeoutForAction(CRVNRendererUPnPAction action) const;
  void updateVolumeState(float volume) { volume_ = volume; }
  void updateMuteState(bool mute);
  void postRenderingControlUpdateNotification();
  void setLastStateUpdateTimeToNow();
  std::shared_ptr<CRVNMediaItem> currentMediaItem() const { return currentMediaItem_; }
  std::shared_ptr<CRVNMediaItem> lastRequestedMediaItem() const override { return lastRequestedMediaItem_; }
  void setLastRequestedMediaItem(std::shared_ptr<CRVNMediaItem> item);
  const std::string& lastRequestedURI() const override { return lastRequestedURI_; }
  void setLastRequestedURI(std::string uri) { lastRequestedURI_ = std::move(uri); }
  bool initializing() const { return initializing_; }
  bool loggingOut() const { return loggingOut_; }
  bool isRetryFlagSet() const { return isRetryFlagSet_; }
  bool isStopRetry() const { return isStopRetry_; }
  bool isUsingProxy() const { return usingProxy_; }
  void setUsingProxy(bool usingProxy) { usingProxy_ = usingProxy; }
  bool supportsNativeHLS() const { return supportsNativeHLS_; }
  int32_t maxDLNAURLLength() const { return maxDLNAURLLength_; }
  int32_t retryCount() const { return retryCount_; }
  bool proxyTimerStarted() const { return proxyTimerStarted_; }
  bool shouldStopHLSPlayback() const { return shouldStopHLSPlayback_; }
  bool isPlaying() const;

 private:
  CRVNMediaRenderer(std::shared_ptr<CRVNRendererDevice> device,
                    std::shared_ptr<CRVNMediaController> mediaController, PLT_DeviceDataReference deviceData);
  void setUp();
  void didReceiveNotification(const Notification& notification);
  void handleInitalisationComplete();
  void updateCurrentMediaItem();
  void checkEndOfHLSItem();
  // Records the action on the task and sends it; the answer reaches the task on the main queue.
  using Send = std::function<void(CRVNMediaController::Completion)>;
  void sendAction(const std::shared_ptr<CRVNMediaRendererTask>& task, CRVNRendererUPnPAction action,
                  const std::optional<std::string>& info, const Send& send);
  bool sendRenderingControl(const std::shared_ptr<CRVNMediaRendererTask>& task, CRVNRendererUPnPAction action,
                            const std::optional<std::string>& info,
                            const std::function<bool(CRVNMediaController::Completion)>& send);
  static void deliver(const std::weak_ptr<CRVNMediaRendererTask>& task, CRVNRendererUPnPAction action,
                      const CRVNDLNAActionResult& result);
  std::shared_ptr<CRVNMediaItem> playlistCurrentItem() const;

  const std::shared_ptr<CRVNRendererDevice> rendererDevice_;
  const std::shared_ptr<CRVNMediaController> mediaController_;
  PLT_DeviceDataReference deviceData_;
  std::shared_ptr<CRVNRendererDeviceState> state_;
  std::shared_ptr<CRVNTaskManager> taskManager_;
  std::shared_ptr<const CRVNRendererCapabilityList> capabilities_;
  std::shared_ptr<const CRVNRendererSequences> sequences_;
  std::shared_ptr<const CRVNRendererWorkarounds> workarounds_;
  std::shared_ptr<const CRVNRendererResponseTimeouts> timeouts_;
  std::optional<Dict> keyValueSettings_;

  std::shared_ptr<CRVNMediaItem> currentMediaItem_;
  std::shared_ptr<CRVNMediaItem> lastRequestedMediaItem_;
  std::string currentURI_;
  std::string lastRequestedURI_;
  bool initializing_ = false;
  bool loggingOut_ = false;
  bool neverBuffering_ = false;
  bool silent_ = false;
  bool proxyTimerStarted_ = false;
  bool usingProxy_ = false;
  bool shouldStopHLSPlayback_ = false;
  std::atomic<bool> isRetryFlagSet_{false};
  std::atomic<bool> isStopRetry_{false};
  bool supportsNativeHLS_ = false;
  int32_t maxDLNAURLLength_ = CRVNRendererDevice::kDefaultMaxDLNAURLLength;
  double lastTrackPosition_ = 0;
  TimePoint lastStateUpdateTime_{};
  Cancelable proxyResponseTimer_;
  double proxyStartInterval_ = 0;
  Cancelable hlsStopTimer_;
  TaskType taskToFinish_ = TaskType::TaskTypeUnknown;
  CRVNRendererErrorState lastError_ = CRVNRendererErrorState::NoError;
  int32_t retryCount_ = 0;
  std::atomic<float> volume_{0};
  std::atomic<bool> mute_{false};
  mutable std::recursive_mutex mutex_;  // playlist_
  std::shared_ptr<CRVNMediaPlayList> playlist_;
  RandomSource randomSource_;
};

}  // namespace crvn
