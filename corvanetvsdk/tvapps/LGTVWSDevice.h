#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/WSReceiverDevice.h"
#include "corvanetvsdk/tvapps/WebOSFoundService.h"
#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"

namespace crvn {

class RAZDevice;
class RAZDeviceDelegate;
class WebSocketClient;

// Posted on the default notification centre with a status report of the
// receiver application (user information: the report), object the device.
inline constexpr char kLGTVWSProgressNotification[] = "CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia";
// Posted on the default notification centre, object the device, when a CMAF
// stream showed no first segment after PLAY: the mirroring starts again.
inline constexpr char kLGTVNoDataRestartMirroring[] = "CRVNLGTVNoDataRestartMirroring";

// Posted on the bus when the current LG device finished its registration.
inline constexpr char CRVNDeviceStateNotification[] = "CRVNDeviceStateNotification";

class LGTVWSDeviceDelegate {
 public:
  virtual ~LGTVWSDeviceDelegate() = default;
};

// One LG webOS television: the client of its control channel (SSAP frames
// over a secure websocket to port 3001), with PIN pairing and the stored
// client key, and the record the renderer registry lists in one of two faces
// (a DLNA renderer, or the receiver-app device). Main queue only.
class LGTVWSDevice : public CRVNRendererDevice,
                     public WSReceiverDevice,
                     public std::enable_shared_from_this<LGTVWSDevice> {
 public:
  static constexpr const char* kClassName = "LGTVWSDevice";
  static constexpr uint16_t kControlPort = 3001;
  static constexpr const char* kServiceId = "webOS TV";
  static constexpr const char* kAppStoreId = "com.webos.app.discovery";
  // Re-opening the control socket backs off from 1 s up to this delay.
  static constexpr Duration kMaxReconnectDelay = std::chrono::seconds(30);
  static constexpr Duration kAppListTimeout = std::chrono::milliseconds(3000);
  static constexpr Duration kInstallationPollInterval = std::chrono::seconds(5);
  // The installation poll gives up after this many list answers without the application.
  static constexpr int kMaxInstallationPolls = 120;
  // A close while the control socket cannot be opened gives up after this many opens.
  static constexpr int kMaxCloseAttempts = 5;
  static constexpr Duration kLoadRepeatDelay = std::chrono::seconds(4);
  // A LOAD without "ready" is sent again at most this many times.
  static constexpr int kMaxLoadRepeats = 15;
  static constexpr Duration kNoDataDelay = std::chrono::seconds(10);
  using BoolBlock = std::function<void(bool)>;
  // Where the receiver instructions go; none: the websocket server's connection of this television.
  struct ReceiverChannel {
    std::function<bool()> connectionEstablished;
    std::function<bool(const std::string&)> sendText;
    std::function<std::optional<std::string>()> ipadress;
    std::function<int32_t()> port;
  };
  static void setReceiverChannel(ReceiverChannel channel);
  // The streaming server's URL, for the CMAF stream's "/spiegel" route.
  static void setServerURLSource(std::function<std::optional<std::string>()> source);
  using TextBlock = std::function<void(std::optional<std::string>)>;

  static std::shared_ptr<LGTVWSDevice> initWithService(const WebOSFoundService& service,
                                                       std::shared_ptr<LGTVWSDeviceDelegate> delegate);
  static std::shared_ptr<LGTVWSDevice> initWithDictionary(const Dict& dictionary,
                                                          std::shared_ptr<LGTVWSDeviceDelegate> delegate);
  // A television announced by the relay: its receiver application is told
  // through the relay to connect to the websocket server.
  static std::shared_ptr<LGTVWSDevice> initWithRAZDevice(const std::shared_ptr<RAZDevice>& player,
                                                         std::shared_ptr<LGTVWSDeviceDelegate> delegate);
  ~LGTVWSDevice() override;

  // The receiver application's id (the feature record's LGNativeID), shared by all LG devices.
  static void setLGNativeID(std::string id);
  static std::string LGNativeID();
  // The manifest's application name and id.
  static Dict LGPairingManifest();
  static constexpr const char* kManifestAppId = "com.corvanetv.mirror.lg1";

  const char* className() const override { return kClassName; }

  // Connection and pairing.
  bool isConnected() override { return connected; }
  bool isConnecting() override { return connecting; }
  bool isConnectionRequired() override { return !connected; }
  double getDeviceOSVersion() override { return deviceOSReleaseVersion; }
  bool isRunningInExtension() const { return false; }
  void connectApp(BoolBlock block);
  void connectAppWithKey(std::optional<std::string> key, BoolBlock action);
  void sendPin(const std::string& pin, BoolCompletion completion) override;
  void openSocket(BoolBlock callback);
  void closeSocket();
  std::optional<std::string> pairingKeyForUUID(const std::optional<std::string>& uuid) const;
  void setPairingForUUID(const std::optional<std::string>& uuid, const std::optional<std::string>& key);
  void defaultActionsAfterConnectingResponse(bool success);
  // Tells the relay player's application where the websocket server listens;
  // while the server has not started, asks again every half second.
  void sendRAZDeviceConnectRequest(const std::shared_ptr<RAZDevice>& player);
  static constexpr Duration kConnectRequestRetryDelay = std::chrono::milliseconds(500);
  // The connect request gives up after this many waits for the server (one minute).
  static constexpr int kMaxConnectRequestRetries = 120;
  // How often the connect request has waited for the server so far.
  int connectRequestWaits() const { return connectRequestWaits_; }
  static std::optional<std::string> toJSon(const Dict& dictionary);

  // Receiver application on the television: list and installed check.
  void fetchAPPListWithCompletion(TextBlock completion);
  void appInstallationCheckTimerTimedOut();
  bool isAppInstalledInDevice(BoolBlock block);
  void isNativePlayerInstalled(BoolCompletion completion) override { isAppInstalledInDevice(std::move(completion)); }
  bool getIsNativeAppInstallOnDeviceCheckedFlag() override { return installCheckHandled; }
  void setTVConnectionState(bool state) override;
  void setTVInstallationState(bool state) override;
  void setTVLaunchState(bool state) override { launchState = state ? 1 : 0; }
  void requestNativePlayerInstallation() override { launchAppStoreIfNotInstalled(); }
  void doesNativePlayerSupportAds(BoolCompletion completion) override {
    if (completion) completion(isActive());
  }
  void launchAppStoreIfNotInstalled();
  void launchAppStore();
  void pollToCheckAppInstallationStatus();
  void launchAppWithCompletion(BoolBlock completion, const Dict& params);
  // Launches with the websocket server's address and the television's.
  void launchAppWithCompletion(BoolBlock completion);
  void closeAppWithCompletion(BoolBlock completion);
  // The wait before the next attempt to open the control socket.
  Duration reconnectDelay() const { return reconnectDelay_; }

  // Playback through the receiver application.
  void playMedia(const std::string& url, const std::string& contentType);
  void playMediaOnReceiverApp(std::optional<std::string> url, const std::string& contentType);
  void play();
  void pauseMedia();
  void resumeMedia() {}
  void seekMedia(uint64_t position);
  void stopMedia();
  void sendAppInformationUpdate(Dict appInformation) override { sendUpdate(appInformation); }
  bool isAlive() const;
  void sendHeartBeat();
  void sendWebSocketDetailViaAppLaunch();
  bool doesSupportCMAF() const { return deviceOSReleaseVersion > 3.49; }
  void setPlaybackAccelerationMarginSec(double seconds) override;
  double playbackAccelerationMarginSec() const override { return double(acceptableDelay) / 1e9; }
  uint64_t durationToSkipFrameInNanoSec(uint64_t start, uint64_t skipped, int32_t fps, int32_t keyFrameInterval) override;
  uint64_t durationToSkipFrameInNanoSecForCMAFStream(uint64_t start, uint64_t skipped, int32_t fps,
                                                     int32_t keyFrameInterval) const;

  // WSReceiverDevice
  WSReceiverFamily receiverFamily() const override { return WSReceiverFamily::LG; }
  void processMessage(const Dict& message) override;
  std::optional<std::string> alternateHost() const override { return alternateHost_; }
  void setAlternateHost(const std::string& host) override { alternateHost_ = host; }
  bool isReceiverAppLaunched() const override { return launchState == 1; }
  // A relaunch that tells the receiver application the server's address.
  void reconnectReceiverApp() override { sendWebSocketDetailViaAppLaunch(); }

  // Identity and faces.
  static bool shouldForceDLNAwithURL(const std::optional<std::string>& url);
  CRVNRendererType mrType() const override;
  std::optional<std::string> uuid() const override;
  std::optional<std::string> alias() const override;
  bool matchesUUID(const std::string& uuid) const override;
  std::optional<std::string> serviceUuid() const { return serviceUuid_; }
  std::optional<std::string> getDLNAUUID() override;
  void setDLNAuuid(std::optional<std::string> uuid);
  void setPlaybackURL(std::optional<std::string> url) override;
  bool isActive() const override { return isActiveLGTVWSDevice; }
  void setIsActiveLGTVWSDevice(bool value);
  bool supportsNativePlayer() const override { return supportNativePlayer && !isActiveLGTVWSDevice; }
  void setSupportsNativePlayer(bool value) override { supportNativePlayer = value; }
  bool doesSupportNativePlayerForDevice() override { return supportsNativePlayer(); }
  bool isNativePlayerRequiredForDevice() override { return false; }
  bool razDevice() const { return isRAZ; }
  std::optional<std::string> ipAddress() const { return host(); }
  std::optional<std::string> iconURL() const override { return std::nullopt; }
  bool isIOSDevice() const override { return false; }
  bool respondsTo(CRVNPlayerPresentationMember member) const override;
  Dict descriptionDict() const override;

  // State read by the registry, the tests and the playback driver.
  int32_t conectionState = 1;
  int32_t installationState = 2;
  int32_t launchState = 0;
  bool socketOpened = false;
  bool socketOpening = false;
  bool connected = false;
  bool connecting = false;
  bool didReceiveInvalidPinError = false;
  bool isRAZ = false;
  bool supportNativePlayer = true;
  bool isActiveLGTVWSDevice = false;
  bool installCheckHandled = false;
  double deviceOSReleaseVersion = 0;
  uint64_t acceptableDelay = 2'000'000'000;
  uint64_t minAcceptableDelay = 1'000'000'000;
  std::optional<std::string> pStringUrl, pType, sessionId;
  bool shouldPlayOnReady = false;
  int32_t playbackState = 0;
  uint64_t lastHearingTime = 0;
  int32_t secondsBetweenHeartBeat = 1;
  bool gotFirstSegment = false;
  uint64_t buffer = 0;
  uint64_t totalBufferCount = 0;
  uint64_t lastKnownPosition = 0;
  uint64_t lastPositionUpdateTime = 0;
  uint64_t lastStalledTime = 0;
  std::optional<std::string> curLaunchSessionId;
  bool connectedWithReceiverApp = false;

  // The control channel's reports, as the websocket client hands them on.
  void webSocketDidOpen();
  void webSocketDidFail(const std::string& error);
  void webSocketDidClose(int code, const std::string& reason, bool clean);
  void webSocketDidGetCertificate(const std::string& fingerprint);
  void webSocketDidReceiveMessage(const std::string& text);

 private:
  LGTVWSDevice() = default;
  void setPermission(PermissionState state);
  void send(const std::string& text);
  // A failed open is tried again after a delay that doubles up to kMaxReconnectDelay.
  Duration nextReconnectDelay();
  void runRegistrationWaiters(bool success);
  void listReply(const std::string& text);
  void launchReply(const Value& payload);
  void closeReply(bool success, const std::string& frame);
  void closeApp(BoolBlock completion, int attempt);
  void pollInstallation(uint64_t generation, int polls);
  // Runs the block once the control channel is registered (true) or cannot be (false).
  void whenRegistered(BoolBlock block);
  void sendConnectRequest(std::string remoteID, std::weak_ptr<RAZDeviceDelegate> relay, int retries);
  std::optional<std::string> pinnedCertificate() const;

  std::shared_ptr<LGTVWSDeviceDelegate> delegate_;
  std::shared_ptr<WebSocketClient> socket_;
  uint64_t socketGeneration_ = 0;
  BoolBlock socketOpenCB;
  BoolBlock registeredCB;
  // Work that waits for the registration in progress; each is called once with its outcome.
  std::vector<BoolBlock> registrationWaiters_;
  std::optional<std::string> registeredKey;
  BoolBlock registeredCompletion;
  std::optional<std::string> serviceUuid_;
  std::optional<std::string> DLNAuuid;
  std::optional<std::string> pURL;
  std::string certificate_;  // fingerprint of the open socket's certificate
  Duration reconnectDelay_{0};
  std::recursive_mutex gotAppListMutex_;
  std::vector<TextBlock> gotAppListCBs;
  Cancelable AppInstallationCheckTimer;
  BoolBlock openedAppCB;
  BoolBlock closedAppCB;
  uint64_t pollGeneration_ = 0;
  uint64_t loadGeneration_ = 0;
  bool heartbeatRunning_ = false;
  bool observesServerStarted_ = false;
  std::optional<std::string> alternateHost_;
  bool sendInstruction(const Dict& instruction);
  void sendUpdate(Dict appInformation);
  void heartBeat(uint64_t generation);
  void repeatLoad(uint64_t generation, int repeats, std::optional<std::string> url, std::string contentType);
  void loadOnReceiverApp(std::optional<std::string> url, const std::string& contentType, int repeats);
  void buffering();
  uint64_t heartbeatGeneration_ = 0;
  int connectRequestWaits_ = 0;
  static uint64_t now();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace crvn
