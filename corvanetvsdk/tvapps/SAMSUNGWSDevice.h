#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/ReceiverPlaybackState.h"
#include "corvanetvsdk/tvapps/WSDeviceDelegate.h"
#include "corvanetvsdk/tvapps/WSReceiverDevice.h"

namespace crvn {

struct HttpResponse;

// A Samsung Tizen television that plays either as a DLNA renderer or
// through our receiver application. The television's application interface
// (HTTP, port 8001) tells whether the application is installed, launches it
// and opens its store page; every request to it runs off the main queue
// with a time-out, so a play never blocks the main queue. The launched
// application learns our websocket server's address from the
// native-connect service (a setting; empty: not published), connects back
// and is driven with the receiver instructions.
//
// It answers as a DLNA renderer (alias "SamsungTV", the renderer's uuid)
// until its application is found, then as a receiver-app device (alias
// "SamsungTVNative", the television's host as uuid; renderer type 5 while
// a playback URL the application can play is set). Its flags are guarded:
// HTTP completions, the main queue and the engines read and write them.
class SAMSUNGWSDevice : public CRVNRendererDevice,
                        public WSReceiverDevice,
                        public std::enable_shared_from_this<SAMSUNGWSDevice> {
 public:
  static constexpr const char* kClassName = "SAMSUNGWSDevice";
  static constexpr int kApplicationPort = 8001;
  // The store page is polled at most this often in one install cycle.
  static constexpr uint64_t kMaxInstallPolls = 10;

  enum class NativeAppState : int32_t { notFound = 0, installed = 1, connected = 3, notConnected = 4 };

  // What the device needs from outside this folder; the registry hands it over.
  struct Environment {
    std::string appId;     // Tizen id of the receiver application
    std::string appIdWAS;  // its id in the television's application store
    // The streaming server's base URL ("http://host:port"), none while it has none.
    std::function<std::optional<std::string>()> httpServerURL;
    // The renderer registry, called on the main queue: the current
    // renderer's device, deselecting it, and listing a device again.
    std::function<std::shared_ptr<CRVNRendererDevice>()> currentDevice;
    std::function<void()> unsetCurrentDevice;
    std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer;
  };

  // Wraps the renderer (initWithDevice:delegate:).
  static std::shared_ptr<SAMSUNGWSDevice> create(const CRVNRendererDevice& renderer,
                                                 std::weak_ptr<WSDeviceDelegate> delegate,
                                                 Environment environment);

  const char* className() const override { return kClassName; }

  // Identity, computed on every request.
  bool isActive() const override;
  CRVNRendererType mrType() const override;
  std::optional<std::string> alias() const override;
  std::optional<std::string> uuid() const override;
  bool canControlVolume() const override { return false; }
  bool canMute() const override { return false; }
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  Dict descriptionDict() const override;

  std::string DLNAuuid() const;
  void setDLNAuuid(const std::string& uuid);
  void setStoredUuid(const std::string& uuid);
  std::string storedUuid() const;
  bool isActiveWSDevice() const;
  void setIsActiveWSDevice(bool active);
  NativeAppState nativeAppState() const;
  ReceiverPlaybackState playbackState() const;
  bool isSamsungNativeAppInstalledOnTV() const;

  // The application interface.
  void checkReceiverAppInstalledOrNot();
  void setReceiverAppInstallStatusCB(std::function<void(bool)> callback);
  void checkDeviceStateAfterInstallCommand();
  void launchAppStoreInstallPage();
  void connectAppAsync(std::function<void(bool)> completion);
  void launchAppWithCompletion(std::function<void(bool, Value)> completion);

  // Playback (main queue).
  void playMedia(const std::string& url, const std::string& contentType);
  void play();
  void pauseMedia();
  void seekMedia(uint64_t seconds);
  void stopMedia();
  void resumeMedia() {}

  // CRVNPlayerPresentation, optional members.
  bool doesSupportNativePlayerForDevice() override;
  bool supportsNativePlayer() const override;
  void setSupportsNativePlayer(bool supports) override;
  bool isNativePlayerRequiredForDevice() override { return false; }
  void setPlaybackURL(std::optional<std::string> url) override;
  bool isConnected() override;
  bool isNativeAppConnected() override;
  void isNativePlayerInstalled(BoolCompletion completion) override;
  void requestNativePlayerInstallation() override { checkDeviceStateAfterInstallCommand(); }
  void launchNativePlayerIfRequired(BoolCompletion completion) override;
  std::optional<std::string> getDLNAUUID() override { return DLNAuuid(); }
  void sendAppInformationUpdate(Dict appInformation) override;
  bool doesNativePlayerHandleStreamOrientation() override;
  bool doesNativePlayerNeedOriginalResolution() override { return false; }
  void doesNativePlayerSupportAds(BoolCompletion completion) override;
  bool getIsNativeAppInstallOnDeviceCheckedFlag() override;
  bool doesSupportCMAF() const;

  // WSReceiverDevice (main queue).
  WSReceiverFamily receiverFamily() const override { return WSReceiverFamily::Samsung; }
  void processMessage(const Dict& message) override;
  void wsServerSocketClosed() override;
  std::function<void()> socketServerReady() const override;

 private:
  SAMSUNGWSDevice(std::weak_ptr<WSDeviceDelegate> delegate, Environment environment);
  static bool shouldForceDLNAwithURL(const std::optional<std::string>& url);
  std::optional<std::string> applicationURL(const std::string& appId) const;
  void checkWhetherAppInstalledInDevice(std::function<void()> completion);
  void publishSenderInfo(std::function<void()> then);
  void postUnauthorized(int code);
  void postProgress(Dict status);
  void becameActive();
  void sendInstruction(const Dict& instruction);
  void sendInitialAppDetails();
  void runInstallCycle();

  std::weak_ptr<WSDeviceDelegate> delegate_;
  const Environment environment_;

  mutable std::mutex lock_;
  std::string DLNAuuid_;
  std::string storedUuid_;
  mutable std::optional<std::string> pURL_;  // cleared by the supportsNativePlayer question
  std::function<void(bool, Value)> connectionCompletionBlock_;
  std::function<void()> socketServerReady_;
  std::function<void(bool)> receiverAppInstallStatusCB_;

  std::atomic<bool> supportNativePlayer_{true};
  std::atomic<bool> isActiveWSDevice_{false};
  std::atomic<bool> isReceiverAppFound_{false};
  std::atomic<bool> isNativeAppInstallOnDeviceChecked_{false};
  std::atomic<bool> isInstallPageLaunched_{false};
  std::atomic<uint64_t> installationPollingFlag_{0};
  std::atomic<bool> isConnectionAllowOnTV_{false};
  std::atomic<bool> isConnectionNativeAppAllowOnTV_{false};
  std::atomic<bool> isReceiverAppRotationEnabled_{false};
  std::atomic<bool> isCMAF_{false};
  std::atomic<NativeAppState> nativeAppState_{NativeAppState::notFound};
  std::atomic<ReceiverPlaybackState> playbackState_{ReceiverPlaybackState::none};
  std::atomic<bool> shouldPlayOnReady_{false};
};

}  // namespace crvn
