#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "corvanetvsdk/facade/CRVNDeviceTransportState.h"
#include "corvanetvsdk/facade/CRVNObservedValue.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRenderer.h"
#include "platform/notifications/Notification.h"

namespace crvn {

// The device layer's facade for devices and media. Its class operations list
// the detected devices, play a stream, a file or an image on a device, pause,
// seek and stop on any family, set volume and mute and answer questions
// about receiver applications. Its one instance folds the reports of every
// family into one observable playback state (transport state, position,
// duration, volume, quality tier, device count), written on the main queue.
class CorvaneTV_DevicesAndMedia {
 public:
  static constexpr const char* kClassName = "CorvaneTV_DevicesAndMedia";
  static constexpr const char* kLocalDeviceUUID = "iOS";
  using DeviceList = std::vector<std::shared_ptr<CRVNRendererDevice>>;
  using Device = std::shared_ptr<CRVNRendererDevice>;
  using Options = std::shared_ptr<const CRVNPlaybackOptions>;

  // Made on first use; the first use must be on the main queue.
  static CorvaneTV_DevicesAndMedia& sharedInstance();
  // Tests only: the current instance stops hearing reports; the next use
  // makes a new one, observing the registry of the service manager then.
  static void resetForTesting();

  // Device lists.
  // The registry's devices, then a new local pseudo-device "iOS".
  static DeviceList detectedMediaRenderers();
  // The registry's devices of those aliases (in order of preference), with
  // duplicates of one television folded onto the place of the first sighting.
  static DeviceList detectedMediaRenderersForAliases(const std::vector<std::string>& aliases);
  static Device rendererByUUID(const std::string& uuid);
  static Device rendererByhostAndAlias(const std::string& host, const std::string& alias);
  // The device the user chose, or none, as the application holds it: the
  // registry's current device is that record whenever it is listed, and
  // none otherwise; the Cast controller keeps its receiver's home.
  static void setChosenDevice(const Device& device);
  static void refreshDevices();
  static void lookForKnownDevices();
  static void resetRenderer();
  static void terminateAllServices();

  // Playback. A device that is no longer registered ends the request.
  static void playMediaFromLocation(const std::string& url, const Device& device, const std::string& location,
                                    Options options = nullptr);
  static void playMediaFromLocationWithDuration(const std::string& url, const Device& device,
                                                const std::string& location, double duration,
                                                Options options = nullptr);
  // A stream ("mirror://RizEvuzed"); fromExtension stops device discovery first.
  static void playMediaFromExtension(const std::string& url, const Device& device, bool fromExtension,
                                     Options options = nullptr);
  static void playMediaFromExtensionDuration(const std::string& url, const Device& device, bool fromExtension,
                                             int64_t duration, Options options = nullptr);
  static void playImage(const std::string& url, const Device& device, int64_t duration,
                        Options options = nullptr);

  // Control.
  static void pauseMediaOnDevice(const Device& device);
  static void seekMedia(const std::string& media, const Device& device, double position);
  static void stopMediaOnDevice(const Device& device, bool forceReset = false);
  // The local file of that file URL, whose playback has ended, is no longer
  // served; for a "mirror://" URL, the stopped mirroring's stream URL.
  static void withdrawMedia(const std::string& url);
  static void stopMediaOnCurrentDevice();
  static void setVolume(float volume);
  static void setMute(bool mute);
  static void volumeForDevice(const Device& device);

  // Devices and receiver applications.
  static bool doesSupportCMAF(const Device& device);
  static void installRokuPlayerOnDevice(const Device& device);
  static void installSamsungNativeAppOnDevice(const std::string& host);
  static void launchLGAppstoreIfNotInstalled(const std::string& host);

  // The folded playback state.
  int32_t deviceCount() const { return _deviceCount.get(); }
  // Never below 0; announced on every call.
  void setDeviceCount(int32_t count);
  // How many searches for TVs have settled (ChromecastReceivers): the devices
  // they found are registered. Announced on the main queue at each one.
  int32_t settledSearches() const { return _settledSearches.get(); }
  void searchDidSettle() { _settledSearches.setAlways(_settledSearches.get() + 1); }
  int32_t relativePlaybackPosition() const { return _relativePlaybackPosition.get(); }
  double trackPosition() const { return _trackPosition.get(); }
  bool mute() const { return _mute.get(); }
  float volume() const { return _volume.get(); }
  CRVNDeviceTransportState transportState() const { return _state.get(); }
  int32_t qualityTier() const { return _qualityTier.get(); }
  void setQualityTier(int32_t tier) { _qualityTier.set(tier); }
  bool playbackCompleted() const { return _playbackCompleted.get(); }
  bool playbackRequested() const { return _playbackRequested; }
  double duration() const { return _duration.get(); }

  // Key-value observation of the values above.
  CRVNObservedValue<int32_t>& deviceCountObservable() { return _deviceCount; }
  CRVNObservedValue<int32_t>& settledSearchesObservable() { return _settledSearches; }
  CRVNObservedValue<int32_t>& relativePlaybackPositionObservable() { return _relativePlaybackPosition; }
  CRVNObservedValue<double>& trackPositionObservable() { return _trackPosition; }
  CRVNObservedValue<bool>& muteObservable() { return _mute; }
  CRVNObservedValue<float>& volumeObservable() { return _volume; }
  CRVNObservedValue<CRVNDeviceTransportState>& transportStateObservable() { return _state; }
  CRVNObservedValue<int32_t>& qualityTierObservable() { return _qualityTier; }
  CRVNObservedValue<bool>& playbackCompletedObservable() { return _playbackCompleted; }
  CRVNObservedValue<double>& durationObservable() { return _duration; }

  // Folds a renderer's state on the main queue (later than the rest of its report).
  void copyState(CRVNTransportState state);
  void changePlaybackCompleted(bool completed);
  // The current renderer's mute into `mute`.
  void updateVolumeState();
  // 100 × position ÷ duration without the fraction; 0 for a duration of 0.
  static int32_t relativePlaybackPositionForPostion(double position, double duration);

 private:
  CorvaneTV_DevicesAndMedia();
  void observeReports();
  // Runs a report of the Cast, Roku or receiver threads on the main queue.
  void onMainQueue(const char* name, void (CorvaneTV_DevicesAndMedia::*handler)(const Notification&));

  // Reports (main queue).
  void didReceiveNotification(const Notification& notification);
  void handleDeviceStateChange(const std::shared_ptr<CRVNRenderer>& renderer);
  void chromecastRendererStateChanged(const Notification& notification);
  void assignTransportState(int64_t playerState, int64_t idleReason);
  void chromecastAssignTransportStateForImage(int64_t state);
  void chromecastRendererAvailabilityChanged(const Notification& notification);
  void chromecastRendererVolumeChanged(const Notification& notification);
  void chromecastRendererVideoProgress(const Notification& notification);
  void chromecastRendererImagePlaybackCompleted(const Notification& notification);
  void chromecastPlaybackFailure(const Notification& notification);
  // The lost receiver plays again, or was reached again to stop what it played.
  void chromecastRendererAnswersAgain(const Notification& notification);
  void rokuRendererAvailabilityChanged(const Notification& notification);
  void RendererStatusUpdate(const Notification& notification);
  void RendererStatusUpdateWS(const Notification& notification);
  // The device count one up or down, never below 0.
  void changeDeviceCount(int32_t by);
  static void stopScreenGrabbing();

  CRVNObservedValue<int32_t> _deviceCount{0};
  CRVNObservedValue<int32_t> _settledSearches{0};
  CRVNObservedValue<int32_t> _relativePlaybackPosition{0};
  CRVNObservedValue<double> _trackPosition{0};
  CRVNObservedValue<bool> _mute{false};
  CRVNObservedValue<float> _volume{0};
  CRVNObservedValue<CRVNDeviceTransportState> _state{CRVNDeviceTransportState::Stopped};
  CRVNObservedValue<int32_t> _qualityTier{4};
  CRVNObservedValue<bool> _playbackCompleted{false};
  std::atomic<bool> _playbackRequested{false};
  CRVNObservedValue<double> _duration{0};
  bool loggedReceiverSession = false;  // main queue only
};

}  // namespace crvn
