#pragma once

namespace crvn {

// Status reports of the receiver applications, posted on the default
// notification centre with the user information "status" and, when known,
// "duration", "position" and "tier": by the Samsung and relay devices ...
inline constexpr char CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia[] =
    "CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia";
// ... and by the LG devices.
inline constexpr char CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia[] =
    "CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia";

// What the facade asks of an LG or Samsung television found by its finder
// (LGTVWSDevice, SAMSUNGWSDevice).
class CRVNReceiverAppTV {
 public:
  virtual ~CRVNReceiverAppTV() = default;
  // Whether its receiver application takes the framed CMAF stream.
  virtual bool doesSupportCMAF() = 0;
  // Opens the receiver application's store page when it is not installed (LG).
  virtual void launchAppStoreIfNotInstalled() = 0;
};

}  // namespace crvn
