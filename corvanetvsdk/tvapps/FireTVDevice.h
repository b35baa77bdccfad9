#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/FireTVDeviceDelegate.h"
#include "corvanetvsdk/tvapps/WSReceiverDevice.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpClient.h"

namespace crvn {

class RAZDevice;
class RAZDeviceDelegate;
class WSServer;

// One Amazon Fire TV on which the receiver application plays: the sightings
// of its DIAL device (the application's DIAL resource, through which it is
// queried and launched) and of the receiver application's own DLNA renderer
// merged into one device, or a receiver reached through the relay service.
// The receiver connects back to the websocket server, which hands its
// status here; play instructions go out there.
// Control runs on the main queue; DIAL requests do not block it, except
// the readiness question, which waits for its answer. Every wait and retry
// is bounded.
class FireTVDevice final : public CRVNRendererDevice,
                           public WSReceiverDevice,
                           public std::enable_shared_from_this<FireTVDevice> {
 public:
  static constexpr const char* kClassName = "FireTVDevice";
  static constexpr Duration kDialTimeout = std::chrono::seconds(5);
  // The readiness wait polls the DIAL state at most twice a second, one
  // request at a time, for up to 20 s.
  static constexpr Duration kReadinessPollInterval = std::chrono::milliseconds(500);
  static constexpr int32_t kMaxReadinessPolls = 40;
  // Play instructions wait for the websocket server for up to 20 s.
  static constexpr Duration kServerRetryDelay = std::chrono::milliseconds(500);
  static constexpr int32_t kMaxServerRetries = 40;

  using ServerSource = std::function<std::shared_ptr<WSServer>()>;

  // initFireTVDialDevice:delegate:
  static std::shared_ptr<FireTVDevice> createFromDial(const CRVNRendererDevice& dialRecord,
                                                      std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                      const std::string& dialAppName, ServerSource server);
  // initWithFireTVDMRDevice:
  static std::shared_ptr<FireTVDevice> createFromRenderer(const CRVNRendererDevice& renderer,
                                                          std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                          ServerSource server);
  // initWithRAZDevice:delegate: a receiver announced by the relay; with
  // connect, it is told over the relay where the websocket server listens.
  // The delegate (the registry) registers it when its receiver connects.
  static std::shared_ptr<FireTVDevice> createFromRelay(const RAZDevice& player,
                                                       std::weak_ptr<FireTVDeviceDelegate> delegate,
                                                       ServerSource server, bool connect);
  void updateFireTVDialDevicePropertiesInDevice(const CRVNRendererDevice& dialRecord,
                                                const std::string& dialAppName);
  void updateFireTVDMRDevicePropertiesInDevice(const CRVNRendererDevice& renderer);

  const char* className() const override { return kClassName; }
  std::optional<std::string> dlnaUuid() const;
  std::optional<std::string> dialUuid() const;
  std::string appUrl() const;
  std::string dialAppName() const;
  std::optional<std::string> url() const;
  bool isActiveFireTVDevice() const { return isActiveFireTVDevice_; }
  bool isRAZ() const { return isRAZ_; }
  double progress() const { return progress_; }
  // The DIAL resource of the receiver application; none without an application URL.
  std::optional<std::string> applicationResource() const;

  // CRVNRendererDevice / CRVNPlayerPresentation
  CRVNRendererType mrType() const override;
  std::optional<std::string> uuid() const override;
  std::optional<std::string> alias() const override;
  std::optional<std::string> host() const override;
  bool isActive() const override { return isActiveFireTVDevice_; }
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  bool supportsNativePlayer() const override { return true; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  bool doesSupportNativePlayerForDevice() override { return true; }
  bool isNativePlayerRequiredForDevice() override { return true; }
  void doesNativePlayerSupportAds(BoolCompletion completion) override;
  void requestNativePlayerInstallation() override {}
  // The completion comes on the main queue.
  void isNativePlayerInstalled(BoolCompletion completion) override;
  // Whether the DIAL state says running, with the receiver known. Asks the
  // Fire TV and waits for its answer (at most kDialTimeout).
  bool isNativePlayerReady() override;
  // The completion comes once, on the main queue.
  void launchNativePlayerIfRequired(BoolCompletion completion) override;
  Dict descriptionDict() const override;

  // Playback and status (WSReceiverDevice).
  void playMedia(const std::string& url, const std::string& contentType);
  WSReceiverFamily receiverFamily() const override { return WSReceiverFamily::FireTV; }
  // A relay-made device: the player's host, kept by the relay client only
  // when a device of the local network has it; its receiver reports from there.
  std::optional<std::string> alternateHost() const override;
  void processMessage(const Dict& message) override;
  void sendAppInformationUpdate(const Dict& appInformation) override { sendUpdate(appInformation); }
  void sendAppInformationUpdate(Dict appInformation) override { sendUpdate(appInformation); }

  void resetBackToBaseDeviceState();
  // The relay message telling the receiver the websocket server's address;
  // it waits for the server to start (every 0.5 s, while the device exists).
  void sendRAZDeviceConnectRequest(const std::string& remoteID, std::weak_ptr<RAZDeviceDelegate> link);

 private:
  FireTVDevice() = default;
  void copyDescription(const CRVNRendererDevice& record, bool withFriendlyNameAndMaker);
  void dialRequest(const std::string& method, std::function<void(HttpResponse)> completion) const;
  void launchAttempt(std::function<void(bool launched)> completion);
  void waitUntilReady(int32_t polls, BoolCompletion completion);
  void sendPlay(const std::string& url, int32_t retries);
  bool readyFromState(const std::string& body) const;
  void sendUpdate(const Dict& appInformation);

  std::weak_ptr<FireTVDeviceDelegate> delegate_;
  ServerSource server_;
  mutable std::mutex fieldsMutex_;  // the texts below
  std::optional<std::string> dlnaUuid_;
  std::optional<std::string> dialUuid_;
  std::string appUrl_;
  std::string dialAppName_;
  std::optional<std::string> url_;
  std::atomic<bool> isActiveFireTVDevice_{false};
  std::atomic<bool> isRAZ_{false};
  std::atomic<double> progress_{0};
};

}  // namespace crvn
