#pragma once

#include <memory>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// Reports of the Cast sender, posted on the default notification centre.
inline constexpr char CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia";
inline constexpr char CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia";
inline constexpr char CRVNChromecastRendererVolumeChangedNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererVolumeChangedNotificationForDeviceAndMedia";
inline constexpr char CRVNChromecastMediaPlaybackProgressNotificationForDeviceAndMedia[] =
    "CRVNChromecastMediaPlaybackProgressNotificationForDeviceAndMedia";
inline constexpr char CRVNChromecastRendererImagePlaybackCompletedNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererImagePlaybackCompletedNotificationForDeviceAndMedia";
inline constexpr char CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia";
// The receiver of a failure answers again at its host; its user information
// names it as the failure did.
inline constexpr char CRVNChromecastRendererAnswersAgainNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererAnswersAgainNotificationForDeviceAndMedia";
// A receiver that was lost has been reached again and what was played there
// stopped; its user information names it as the failure did.
inline constexpr char CRVNChromecastRendererReachedAgainNotificationForDeviceAndMedia[] =
    "CRVNChromecastRendererReachedAgainNotificationForDeviceAndMedia";

// User-information keys of those reports.
inline constexpr char CRVNChromecastRendererState[] = "CRVNChromecastRendererState";
inline constexpr char CRVNChromecastCurrentMediaDuration[] = "CRVNChromecastCurrentMediaDuration";
inline constexpr char CRVNChromecastRendererStateForImage[] = "CRVNChromecastRendererStateForImage";
inline constexpr char CRVNChromecastVolumeLevel[] = "CRVNChromecastVolumeLevel";
inline constexpr char CRVNChromecastMuteStatus[] = "CRVNChromecastMuteStatus";
inline constexpr char CRVNChromecastFailureReasonKey[] = "CRVNChromecastFailureReasonKey";
inline constexpr char CRVNChromecastFailureAlertHeader[] = "CRVNChromecastFailureAlertHeader";
inline constexpr char CRVNChromecastFailureAlertMessage[] = "CRVNChromecastFailureAlertMessage";
// The uuid of the receiver whose session failed, as the device lists hold it.
inline constexpr char CRVNChromecastFailureDeviceUUID[] = "CRVNChromecastFailureDeviceUUID";
// Its friendly name and host, as the device lists hold them.
inline constexpr char CRVNChromecastFailureDeviceName[] = "CRVNChromecastFailureDeviceName";
inline constexpr char CRVNChromecastFailureDeviceHost[] = "CRVNChromecastFailureDeviceHost";
// Whether the failure is the loss of the receiver (a boolean; absent: a loss)
// rather than a start that it did not bring to playing.
inline constexpr char CRVNChromecastFailureDeviceLost[] = "CRVNChromecastFailureDeviceLost";
// Whether what played on the receiver is owed a STOP (a boolean; absent: no):
// the alert goes once the receiver is reached again.
inline constexpr char CRVNChromecastFailureStopOwed[] = "CRVNChromecastFailureStopOwed";

// The receiver's media status (OCMediaStatus) travels under
// CRVNChromecastRendererState as a dictionary of these keys: "playerState"
// (integer, 1 IDLE, 2 PLAYING, 3 PAUSED, 4 BUFFERING, 0 other), "idleReason"
// (integer) and "streamPosition" (seconds).
inline constexpr char kCastMediaStatusPlayerStateKey[] = "playerState";
inline constexpr char kCastMediaStatusIdleReasonKey[] = "idleReason";
inline constexpr char kCastMediaStatusStreamPositionKey[] = "streamPosition";

// What the service manager and the facade use of the Cast controller
// (ChromecastController sharedInstance). The base does nothing until the
// Cast sender is installed through CRVNNeighbours.
class CRVNCastSender {
 public:
  virtual ~CRVNCastSender() = default;
  // The receiver application that the controller launches.
  virtual void setAppID(const std::string& /*appID*/) {}
  virtual void scanChromecastDevices() {}
  virtual void stopScanningChromecastDevices() {}
  // Forgets its receivers (each leaves the renderer registry) and scans again.
  virtual void reloadChromecastDevice() {}
  // Play when the receiver reports paused, pause otherwise.
  virtual void pause() {}
  virtual void seekToPosition(double /*seconds*/) {}
  // When the device is a ChromecastDevice: its controller's `disconnect`.
  virtual void disconnectChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Stops what the Cast session of that device plays, when it has one: the
  // stop of a device the lists no longer hold (a receiver being reconnected),
  // which the registry's renderer cannot reach.
  virtual void stopChromecastDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // The device the user chose, or none: the controller keeps its uuid's home.
  virtual void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
};

}  // namespace crvn
