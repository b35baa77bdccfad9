#pragma once

namespace crvn {

// An alert of the device layer for the user: posted on the default
// notification centre by the engine, as the device layer's host delegate,
// with {"Title": text, "Message": text, "ErrorType": the alert type,
// "Kind": what it is about (CRVNAlertSubject::Kind as an integer),
// "DeviceUUID": the uuid of the device it is about, or empty, "DeviceName"
// and "DeviceHost": its friendly name and host, or empty}. The windows show
// it.
inline constexpr char SDKAlertNotification[] = "SDKAlertNotification";
inline constexpr char kSDKAlertTitleKey[] = "Title";
inline constexpr char kSDKAlertMessageKey[] = "Message";
inline constexpr char kSDKAlertTypeKey[] = "ErrorType";
inline constexpr char kSDKAlertKindKey[] = "Kind";
inline constexpr char kSDKAlertDeviceUUIDKey[] = "DeviceUUID";
inline constexpr char kSDKAlertDeviceNameKey[] = "DeviceName";
inline constexpr char kSDKAlertDeviceHostKey[] = "DeviceHost";
// A device whose loss an alert told answers again at its host: posted like
// SDKAlertNotification, with "DeviceUUID", "DeviceName" and "DeviceHost" as
// that alert had them.
inline constexpr char SDKDeviceAnswersAgainNotification[] = "SDKDeviceAnswersAgainNotification";
// The alert types: a device or renderer error (the selected device is no
// longer available, an error on the device); the result of the support-log
// upload, which the diagnostics panel reports itself; a playback failure
// reported by the Cast sender.
inline constexpr int kSDKAlertTypeDevice = 1;
inline constexpr int kSDKAlertTypeLogUpload = 3;
inline constexpr int kSDKAlertTypePlaybackFailure = 7;

}  // namespace crvn
