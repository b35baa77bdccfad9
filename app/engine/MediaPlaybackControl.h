#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNDeviceTransportState.h"
#include "corvanetvsdk/facade/CRVNObservedValue.h"
#include "platform/notifications/Observable.h"

namespace crvn {

// What the windows use of the device layer's facade for media: play, pause,
// seek and stop a file on a device, a new device search, and the folded
// playback state with its observation. Called on the main queue; observers
// may be called on the thread that made the change.
class MediaPlaybackControl {
 public:
  using Device = std::shared_ptr<CRVNRendererDevice>;

  virtual ~MediaPlaybackControl() = default;
  // Plays the file at url, served from the folder location, on the device.
  virtual void playMedia(const std::string& url, const Device& device, const std::string& location,
                         double duration) = 0;
  // Pauses, or resumes a paused playback.
  virtual void pauseMedia(const Device& device) = 0;
  virtual void seekMedia(const std::string& media, const Device& device, double position) = 0;
  virtual void stopMedia(const Device& device) = 0;
  // The file at url, whose playback has ended, is no longer served to the TV.
  virtual void withdrawMedia(const std::string& url) = 0;
  virtual void reloadDevices() = 0;
  virtual CRVNDeviceTransportState transportState() const = 0;
  virtual double trackPosition() const = 0;
  virtual double duration() const = 0;
  // The TV has played the media to its end (cleared by the next play).
  virtual bool playbackCompleted() const = 0;
  virtual CRVNObservedValue<CRVNDeviceTransportState>& transportStateObservable() = 0;
  virtual CRVNObservedValue<double>& trackPositionObservable() = 0;
  virtual CRVNObservedValue<double>& durationObservable() = 0;
  virtual CRVNObservedValue<bool>& playbackCompletedObservable() = 0;

  // The device layer's own: the facade of devices and media.
  static std::shared_ptr<MediaPlaybackControl> deviceLayer();

  // Counts the files handed on (playMedia), so that a watcher hears of each
  // play as it is asked for.
  Observable<uint64_t>& playRequestsObservable() { return playRequests_; }

 protected:
  Observable<uint64_t> playRequests_{0};
};

}  // namespace crvn
